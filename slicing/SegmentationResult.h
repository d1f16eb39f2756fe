#pragma once
// The outcome of one request to the contour-segmentation service: the contours it found in the
// uploaded image, or one error with a line for the log. Contours are in image pixels of the
// uploaded image (x = column, y = row), in the order of the reply.
#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <opencv2/core/types.hpp>

#include <vector>

// Bounds on what a reply may cost. A reply beyond them is refused whole rather than cut, so the
// user never works with a silently shortened result.
struct SegmentationLimits {
    int timeoutMs = 60000;                   // from sending the request to the last reply byte
    qint64 maxReplyBytes = 16 * 1024 * 1024; // reading stops and the transfer is aborted beyond this
    int maxContours = 10000;
    int maxContourPoints = 1 << 20; // points of one contour (the perimeter of a huge blob)
    qint64 maxTotalPoints = 2000000;
};

struct SegmentationResult {
    enum class Error {
        None,
        InvalidRequest,  // no image, or an unusable service address; nothing was sent
        Network,         // connection failure or an HTTP error status
        Timeout,         // no complete reply within SegmentationLimits::timeoutMs
        ReplyTooLarge,   // more than SegmentationLimits::maxReplyBytes
        InvalidJson,     // the body is not a JSON object
        ServiceFailure,  // "status" is not "success"; serviceMessage holds the reply's "message"
        TooManyContours, // more contours or points than SegmentationLimits allows
    };

    Error error = Error::None;
    QString message;        // one line for the log; empty on success
    QString serviceMessage; // the reply's "message" when the service reported a failure
    int httpStatus = 0;     // 0 when no HTTP answer arrived
    std::vector<std::vector<cv::Point>> contours;
    // Points of the reply that lay outside the image and were left out of `contours`: a service
    // that answers with them has not segmented the image it was sent, and a caller may refuse the
    // whole reply rather than use contours that lost points.
    qint64 pointsOutsideImage = 0;

    bool ok() const { return error == Error::None; }

    static SegmentationResult failure(Error error, const QString& message);

    // Reads a reply body. Points are read as integers (a value that is not a whole number, or not
    // a number, reads as 0); a point with fewer than two entries is skipped, as is a point outside
    // the image of `imageSize`; a contour keeping fewer than three points is dropped. Missing keys
    // read as empty, so a success without "masks" has no contours (and is still a success).
    static SegmentationResult fromReply(const QByteArray& body, cv::Size imageSize,
                                        const SegmentationLimits& limits = SegmentationLimits());
};

Q_DECLARE_METATYPE(SegmentationResult)
