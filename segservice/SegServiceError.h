#pragma once
// The error type of the segmentation stand-in server, thrown by the rule of common/MorvaneError.h:
// parsing and image code that meets unusable input (a malformed multipart body, a file that is not a
// PNG, an image larger than we accept) throws it with a message and the HTTP status the client should
// receive; nothing is allocated by an unchecked size from the request. An image without anything to
// segment yields an empty list of regions. The connection handler catches at its boundary, answers
// with that status and a JSON error body, and goes on serving other connections.
#include "common/MorvaneError.h"

#include <stdexcept>
#include <string>

class SegServiceError : public MorvaneError {
public:
    SegServiceError(int httpStatus, const std::string& message)
        : MorvaneError(message), status_(httpStatus) {}
    int httpStatus() const { return status_; }

private:
    int status_;
};
