#pragma once
// What the stand-in answers to one parsed request: POST "/auto-segment" with a multipart body
// whose part "file" is a PNG gets the regions found in the image as JSON:
//
//   {"status": "success", "message": "", "masks": [{"contours": [[[x, y], ...], ...]}, ...]}
//
// Test modes make it misbehave on purpose so the client's failure handling can be exercised. A
// mode is chosen for the whole server on its command line, or per request by the header
// "X-Segservice-Mode" when the command line allows that header (it is ignored by default: any
// local client could otherwise hold every connection with slow answers).
#include "ContourFinder.h"
#include "HttpRequestParser.h"

#include <QByteArray>
#include <QList>

#include <vector>

enum class ServiceMode {
    Normal,     // contours found in the image
    Fail,       // HTTP 500 with a JSON error body
    Slow,       // the normal answer, after a delay longer than any sensible client timeout
    NotJson,    // HTTP 200 with a body that is not JSON
    Huge,       // HTTP 200 with a very large JSON body, its Content-Length declared up front
    HugeStream, // the same body without Content-Length, ended by closing the connection
    Many,       // HTTP 200 with far more (tiny) contours than any client should accept
    Refuse,     // HTTP 200 with "status" other than "success" and a "message"
    OutOfRange, // HTTP 200 with contours whose points partly lie outside the image
    Echo,       // "status" "echo" and a "message" describing the received upload
};

bool parseServiceMode(const QByteArray& name, ServiceMode& mode);
QByteArray serviceModeName(ServiceMode mode);
QList<QByteArray> serviceModeNames();

struct SegmentationResponderOptions {
    ContourFinderOptions contours;
    ServiceMode mode = ServiceMode::Normal;
    bool modeHeaderAllowed = false;
    int slowDelayMs = 60000;
    qint64 hugeBytes = 64LL * 1024 * 1024;
    int manyContours = 20000;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;           // answer only after this many milliseconds
    qint64 generatedBytes = 0; // when > 0: a generated JSON body of this size replaces `body`
    bool declareLength = true; // false: no Content-Length; the body ends when the connection closes
};

// The large body of the huge modes, produced piece by piece while it is sent so the server never
// holds it whole: one contour of (1, 1) points, valid JSON.
class HugeReplyBody {
public:
    explicit HugeReplyBody(qint64 atLeastBytes);
    qint64 size() const { return size_; }
    bool atEnd() const { return offset_ >= size_; }
    QByteArray read(qint64 maxBytes);

private:
    qint64 points_ = 0;
    qint64 size_ = 0;
    qint64 offset_ = 0;
};

class SegmentationResponder {
public:
    static constexpr const char* ModeHeader = "x-segservice-mode";
    static constexpr const char* Path = "/auto-segment";

    explicit SegmentationResponder(
        const SegmentationResponderOptions& options = SegmentationResponderOptions());

    HttpResponse respond(const HttpRequest& request) const;

    // An error answer with the JSON body {"status": "error", "message": ...}.
    static HttpResponse error(int status, const QByteArray& message);
    static QByteArray regionsJson(const std::vector<SegmentedRegion>& regions);
    static QByteArray reasonPhrase(int status);

    const SegmentationResponderOptions& options() const { return options_; }

private:
    HttpResponse respondTo(const HttpRequest& request) const;

    SegmentationResponderOptions options_;
    ContourFinder finder_;
};
