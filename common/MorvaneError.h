#pragma once
// The error rule of every library of Morvane (point files, slicing, analysis, the editors' geometry):
//
//  * A reader or algorithm that meets unusable input (a truncated file, a header that lies, a zero or
//    non-finite plane normal, a non-finite coordinate to export) throws MorvaneError, or a type
//    derived from it, with a message that says what is wrong in the words the log panel shows. It
//    never crashes, hangs, reads past a buffer or allocates by an unchecked size.
//  * Input that is legitimately empty (a file with zero points, a slice without points) is not an
//    error: the algorithm returns an empty result, after its log line where it has one.
//  * The Qt side catches at its boundary (the pool task, the slot, the frame), logs the message and
//    goes on. No exception crosses the event loop.
//
// Each library derives its own type (pointio::PointIoError, slicing::SlicingError, SegServiceError)
// so a catch can tell them apart; a boundary that only logs catches MorvaneError or std::exception.
// Standard library only: the point-file library, built alone for fuzzing, uses it too.
#include <stdexcept>
#include <string>

class MorvaneError : public std::runtime_error {
public:
    explicit MorvaneError(const std::string& message) : std::runtime_error(message) {}
};
