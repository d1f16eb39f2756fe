#pragma once
// The error type of the point-file library. The rule (common/MorvaneError.h): a reader that meets
// unusable input (a truncated file, a header that lies, a corrupt compressed stream, a wrong
// signature) throws PointIoError with a message that names the file and what is wrong; a legitimately
// empty file is no error. The library depends on the standard-library part of common only.
#include "common/MorvaneError.h"

#include <stdexcept>
#include <string>

namespace pointio {

class PointIoError : public MorvaneError {
public:
    explicit PointIoError(const std::string& message) : MorvaneError(message) {}
};

} // namespace pointio
