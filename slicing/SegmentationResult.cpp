#include "SegmentationResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// A JSON number as an integer pixel coordinate: whole numbers as they are, everything else 0.
// Whole numbers beyond int are returned as the largest int, which lies outside every image.
int pixelCoordinate(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    const double v = value.toDouble();
    if (!std::isfinite(v) || v != std::floor(v)) return 0;
    if (v > double(std::numeric_limits<int>::max()) || v < double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::max();
    return int(v);
}

} // namespace

SegmentationResult SegmentationResult::failure(Error error, const QString& message) {
    SegmentationResult result;
    result.error = error;
    result.message = message;
    return result;
}

SegmentationResult SegmentationResult::fromReply(const QByteArray& body, cv::Size imageSize,
                                                 const SegmentationLimits& limits) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return failure(Error::InvalidJson,
                       QStringLiteral("无效的 JSON 响应") + (parseError.error != QJsonParseError::NoError
                                                                 ? ": " + parseError.errorString()
                                                                 : QString()));
    const QJsonObject root = doc.object();

    if (root.value("status").toString() != QLatin1String("success")) {
        SegmentationResult result =
            failure(Error::ServiceFailure, QStringLiteral("分割失败: ") + root.value("message").toString());
        result.serviceMessage = root.value("message").toString();
        return result;
    }

    // Count first, on the parsed document, so a reply beyond the limits allocates nothing more.
    const QJsonArray masks = root.value("masks").toArray();
    qint64 contourCount = 0;
    qint64 pointCount = 0;
    for (const QJsonValue& mask : masks) {
        const QJsonArray contours = mask.toObject().value("contours").toArray();
        contourCount += contours.size();
        for (const QJsonValue& contour : contours) {
            const qint64 n = contour.toArray().size();
            if (n > limits.maxContourPoints)
                return failure(Error::TooManyContours,
                               QStringLiteral("分割服务返回的轮廓点数过多: 一条轮廓有 %1 个点 (上限 %2)")
                                   .arg(n)
                                   .arg(limits.maxContourPoints));
            pointCount += n;
        }
    }
    if (contourCount > limits.maxContours)
        return failure(Error::TooManyContours, QStringLiteral("分割服务返回的轮廓过多: %1 条 (上限 %2)")
                                                   .arg(contourCount)
                                                   .arg(limits.maxContours));
    if (pointCount > limits.maxTotalPoints)
        return failure(Error::TooManyContours, QStringLiteral("分割服务返回的轮廓点数过多: %1 个 (上限 %2)")
                                                   .arg(pointCount)
                                                   .arg(limits.maxTotalPoints));

    SegmentationResult result;
    const cv::Rect image(0, 0, imageSize.width, imageSize.height);
    for (const QJsonValue& mask : masks) {
        for (const QJsonValue& contourValue : mask.toObject().value("contours").toArray()) {
            const QJsonArray points = contourValue.toArray();
            std::vector<cv::Point> contour;
            contour.reserve(size_t(points.size()));
            for (const QJsonValue& pointValue : points) {
                const QJsonArray point = pointValue.toArray();
                if (point.size() < 2) continue;
                const cv::Point p(pixelCoordinate(point.at(0)), pixelCoordinate(point.at(1)));
                // A point off the image would be drawn nowhere and mapped back far off the slice.
                if (!image.contains(p)) {
                    ++result.pointsOutsideImage;
                    continue;
                }
                contour.push_back(p);
            }
            if (contour.size() >= 3) result.contours.push_back(std::move(contour));
        }
    }
    return result;
}
