#include "SegmentationResponder.h"

#include "MultipartFormData.h"
#include "SegServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct ModeName {
    ServiceMode mode;
    const char* name;
};

const ModeName modeNames[] = {
    {ServiceMode::Normal, "normal"},
    {ServiceMode::Fail, "fail"},
    {ServiceMode::Slow, "slow"},
    {ServiceMode::NotJson, "notjson"},
    {ServiceMode::Huge, "huge"},
    {ServiceMode::HugeStream, "huge-stream"},
    {ServiceMode::Many, "many"},
    {ServiceMode::Refuse, "refuse"},
    {ServiceMode::OutOfRange, "outofrange"},
    {ServiceMode::Echo, "echo"},
};

const QByteArray hugePrefix = R"({"status":"success","message":"","masks":[{"contours":[[)";
const QByteArray hugePoint = "[1,1],";
const QByteArray hugeLastPoint = "[1,1]";
const QByteArray hugeSuffix = "]]}]}";

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonArray pointJson(double x, double y) {
    return QJsonArray{x, y};
}

// Contours partly outside a w x h image: which points and contours survive is fixed, so a client
// test can check exactly what it keeps.
QByteArray outOfRangeBody(int w, int h) {
    const double W = w, H = h;
    QJsonArray inside{pointJson(1, 1), pointJson(W - 2, 1), pointJson(W - 2, H - 2), pointJson(1, H - 2)};
    // Four points outside (each side once); three inside remain.
    QJsonArray partly{pointJson(-1, 0),        pointJson(W, 0),  pointJson(0, H),    pointJson(W / 2, H / 2),
                      pointJson(W - 1, H - 1), pointJson(0, -1), pointJson(0, H - 1)};
    // Only one point inside: the contour is dropped.
    QJsonArray mostlyOutside{pointJson(-5, -5), pointJson(W + 10, 3), pointJson(3, H * 100), pointJson(2, 2),
                             pointJson(1e300, 1)};
    QJsonObject first{{"contours", QJsonArray{inside, partly}}};
    QJsonObject second{{"contours", QJsonArray{mostlyOutside}}};
    return jsonBody(
        QJsonObject{{"status", "success"}, {"message", ""}, {"masks", QJsonArray{first, second}}});
}

QByteArray manyBody(int count) {
    QByteArray body = R"({"status":"success","message":"","masks":[{"contours":[)";
    body.reserve(body.size() + count * 22 + 8);
    for (int i = 0; i < count; ++i) {
        if (i) body.append(',');
        body.append("[[0,0],[2,0],[0,2]]");
    }
    body.append("]}]}");
    return body;
}

} // namespace

bool parseServiceMode(const QByteArray& name, ServiceMode& mode) {
    const QByteArray lower = name.trimmed().toLower();
    for (const ModeName& m : modeNames)
        if (lower == m.name) {
            mode = m.mode;
            return true;
        }
    return false;
}

QByteArray serviceModeName(ServiceMode mode) {
    for (const ModeName& m : modeNames)
        if (m.mode == mode) return m.name;
    return "normal";
}

QList<QByteArray> serviceModeNames() {
    QList<QByteArray> names;
    for (const ModeName& m : modeNames)
        names.append(m.name);
    return names;
}

HugeReplyBody::HugeReplyBody(qint64 atLeastBytes) {
    const qint64 fixed = hugePrefix.size() + hugeLastPoint.size() + hugeSuffix.size();
    const qint64 unit = hugePoint.size();
    points_ = atLeastBytes > fixed ? (atLeastBytes - fixed + unit - 1) / unit : 0;
    size_ = fixed + points_ * unit;
}

QByteArray HugeReplyBody::read(qint64 maxBytes) {
    const qint64 n = qBound<qint64>(0, qMin(maxBytes, size_ - offset_), 1 << 24);
    const qint64 pointsEnd = hugePrefix.size() + points_ * hugePoint.size();
    const QByteArray tail = hugeLastPoint + hugeSuffix;
    QByteArray out(int(n), Qt::Uninitialized);
    char* d = out.data();
    for (qint64 i = 0; i < n; ++i, ++offset_) {
        if (offset_ < hugePrefix.size())
            d[i] = hugePrefix[int(offset_)];
        else if (offset_ < pointsEnd)
            d[i] = hugePoint[int((offset_ - hugePrefix.size()) % hugePoint.size())];
        else
            d[i] = tail[int(offset_ - pointsEnd)];
    }
    return out;
}

SegmentationResponder::SegmentationResponder(const SegmentationResponderOptions& options)
    : options_(options), finder_(options.contours) {}

HttpResponse SegmentationResponder::error(int status, const QByteArray& message) {
    HttpResponse response;
    response.status = status;
    response.body = jsonBody(QJsonObject{{"status", "error"}, {"message", QString::fromUtf8(message)}});
    return response;
}

QByteArray SegmentationResponder::reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

QByteArray SegmentationResponder::regionsJson(const std::vector<SegmentedRegion>& regions) {
    QJsonArray masks;
    for (const SegmentedRegion& region : regions) {
        QJsonArray contours;
        for (const auto& contour : region.contours) {
            QJsonArray points;
            for (const cv::Point& p : contour)
                points.append(QJsonArray{p.x, p.y});
            contours.append(points);
        }
        masks.append(QJsonObject{{"contours", contours}});
    }
    return jsonBody(QJsonObject{{"status", "success"}, {"message", ""}, {"masks", masks}});
}

HttpResponse SegmentationResponder::respond(const HttpRequest& request) const {
    try {
        return respondTo(request);
    } catch (const SegServiceError& e) {
        return error(e.httpStatus(), e.what());
    } catch (const cv::Exception& e) {
        return error(500, QByteArray("segmentation failed: ") + e.what());
    } catch (const std::bad_alloc&) {
        return error(503, "out of memory");
    }
}

HttpResponse SegmentationResponder::respondTo(const HttpRequest& request) const {
    if (request.path() != Path) return error(404, "unknown path; POST the image to " + QByteArray(Path));
    if (request.method != "POST") return error(405, "only POST is served");

    ServiceMode mode = options_.mode;
    if (options_.modeHeaderAllowed && request.hasHeader(ModeHeader) &&
        !parseServiceMode(request.header(ModeHeader), mode))
        return error(400, "unknown test mode " + request.header(ModeHeader));

    const std::vector<FormDataPart> parts =
        MultipartFormData::parse(request.header("content-type"), request.body);
    const FormDataPart* file = MultipartFormData::find(parts, "file");
    if (!file) throw SegServiceError(400, "the multipart body has no part named \"file\"");
    const cv::Size size = ContourFinder::pngSize(file->data);

    HttpResponse response;
    switch (mode) {
    case ServiceMode::Slow:
        response.delayMs = options_.slowDelayMs;
        [[fallthrough]];
    case ServiceMode::Normal: {
        const cv::Mat image = ContourFinder::decodePng(file->data, finder_.options().maxImageSide,
                                                       finder_.options().maxImagePixels);
        response.body = regionsJson(finder_.find(image));
        return response;
    }
    case ServiceMode::Fail:
        return error(500, "the stand-in was started in failure mode");
    case ServiceMode::NotJson:
        response.contentType = "text/html";
        response.body = "<html><body>Service temporarily unavailable</body></html>";
        return response;
    case ServiceMode::Huge:
    case ServiceMode::HugeStream:
        response.generatedBytes = qMax<qint64>(1, options_.hugeBytes);
        response.declareLength = mode == ServiceMode::Huge;
        return response;
    case ServiceMode::Many:
        response.body = manyBody(options_.manyContours);
        return response;
    case ServiceMode::Refuse:
        response.body =
            jsonBody(QJsonObject{{"status", "error"}, {"message", QStringLiteral("图像中没有可分割的区域")}});
        return response;
    case ServiceMode::OutOfRange:
        response.body = outOfRangeBody(size.width, size.height);
        return response;
    case ServiceMode::Echo: {
        const QByteArray message = "parts=" + QByteArray::number(qulonglong(parts.size())) +
                                   " name=" + file->name + " filename=" + file->fileName +
                                   " type=" + file->contentType + " size=" + QByteArray::number(size.width) +
                                   "x" + QByteArray::number(size.height) +
                                   " disposition=" + file->disposition;
        response.body = jsonBody(QJsonObject{{"status", "echo"}, {"message", QString::fromUtf8(message)}});
        return response;
    }
    }
    return response;
}
