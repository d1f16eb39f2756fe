#pragma once
// The error type of the slicing library (slab filter, sketch pipeline, slice thinning, DXF text),
// thrown by the rule of common/MorvaneError.h: unusable input (a zero or non-finite plane normal,
// three picked points on one line, a negative slab thickness, a non-finite coordinate in a sketch to
// export) throws it with a message in the words the log panel shows; a legitimately empty input (a
// slice without points) returns an empty result.
#include "common/MorvaneError.h"

#include <stdexcept>
#include <string>

namespace slicing {

class SlicingError : public MorvaneError {
public:
    explicit SlicingError(const std::string& message) : MorvaneError(message) {}
};

} // namespace slicing
