/*
 * Turns one slice's points into closed polylines on its plane by way of a raster image. It checks
 * the inputs, then takes the finite points (or a thinned copy) and estimates their normals. Points
 * on surfaces facing the plane are dropped, and the rest are rotated into the plane's x/y frame
 * and marked black on a white square raster. That raster is blurred, edge-detected, closed and
 * traced into contours. The same scale, minimum and rotation are then inverted to bring each
 * contour pixel back to world coordinates.
 */
#include "AutoSketch.h"

#include "PlaneMath.h"
#include "PointNormals.h"
#include "SlicingError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

namespace slicing {
namespace {

// Lines go nowhere when the caller passed no sink (the default empty function).
void say(const SketchLog& log, const std::string& line) {
    if (log) log(line);
}

// Keeps the points whose normal is at least `minAngle` degrees away from the plane normal: points
// on surfaces parallel to the slice plane (the floor under a horizontal slice) go. A normal that
// could not be estimated (NaN) keeps its point.
std::vector<Eigen::Vector3f> removeParallelSurfaces(const std::vector<Eigen::Vector3f>& points,
                                                    const std::vector<Eigen::Vector3f>& normals,
                                                    const Eigen::Vector3d& unitNormal, double minAngle) {
    std::vector<Eigen::Vector3f> kept;
    kept.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The absolute value folds opposite normals together, so c is the |cosine| in 0..1. For
        // example, a floor normal along the plane normal gives c = 1 and angle 0, so the point is
        // dropped. A wall normal gives c = 0 and angle 90, so it is kept. With 15 degrees, a point
        // is dropped when c exceeds about 0.966.
        double c = std::abs(normals[i].cast<double>().dot(unitNormal));
        // NaN becomes -1, whose arccosine is 180 degrees, so the point always passes the test.
        c = std::isnan(c) ? -1.0 : std::clamp(c, -1.0, 1.0);
        const double angle = std::acos(c) * 180.0 / M_PI;
        if (angle >= minAngle) kept.push_back(points[i]);
    }
    return kept;
}

} // namespace

std::vector<Polyline3d> autoGenerateSketch(const SliceCloud& cloud, const Eigen::Vector3d& normal,
                                           const Eigen::Vector3d& planePoint, const Eigen::Vector3d& origin,
                                           const SketchParameters& parameters, const SketchLog& log) {
    // These checks run before any work, so bad input throws instead of returning an empty list.
    if (!normal.allFinite() || normal.squaredNorm() == 0.0)
        throw SlicingError("切片平面的法向量无效（为零或不是有限值），无法生成草图");
    if (!planePoint.allFinite() || !origin.allFinite())
        throw SlicingError("切片平面的位置或点云偏移不是有限值，无法生成草图");
    // The condition is written negated so that a NaN strength fails it too.
    if (parameters.SimplifyLines &&
        !(parameters.SimplifyStrength >= 0.0f && parameters.SimplifyStrength < 1e6f))
        throw SlicingError("线条简化强度无效: " + std::to_string(parameters.SimplifyStrength));

    // 1. Working points (local frame). Points with a non-finite coordinate cannot be placed.
    std::vector<Eigen::Vector3f> working;
    if (parameters.DownsampleBeforeSketch) {
        // Only the coordinates are copied, so the thinning sees none of the cloud's other
        // per-point data.
        SliceCloud geometryOnly;
        geometryOnly.points = cloud.points;
        working = thinSliceCloud(geometryOnly, SketchConstants::thinningCell, normal).points;
    } else {
        working.reserve(cloud.points.size());
        for (const Eigen::Vector3f& p : cloud.points)
            if (p.allFinite()) working.push_back(p);
    }
    // Three points is the minimum for the normal estimation to go on.
    if (working.size() < 3) {
        say(log, "点云点数不足");
        return {};
    }

    // 2. Normals from the 30 nearest neighbours; drop surfaces parallel to the slice plane.
    const Eigen::Vector3d unitNormal = normal.normalized();
    const std::vector<Eigen::Vector3f> normals =
        estimatePointNormals(working, SketchConstants::normalNeighbours,
                             static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    const std::vector<Eigen::Vector3f> kept =
        removeParallelSurfaces(working, normals, unitNormal, SketchConstants::groundAngleDegrees);
    if (kept.size() < 2) {
        say(log, "所有点都是地面点或移除地面后点数不足");
        return {};
    }

    // 3. Lay the points flat: the plane's 2D frame is the rotated x and y.
    const Eigen::Matrix3d rotation = computeRotationToZ(unitNormal);
    std::vector<Eigen::Vector2f> flat;
    flat.reserve(kept.size());
    for (const Eigen::Vector3f& p : kept) {
        const Eigen::Vector3f r = (rotation * p.cast<double>()).cast<float>();
        flat.emplace_back(r.x(), r.y());
    }
    say(log, "投影到平面后的2D点数: " + std::to_string(flat.size()));

    // 4. Raster: the larger extent of the slice spans the 2048 pixels.
    float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
    for (const Eigen::Vector2f& q : flat) {
        minX = std::min(minX, q.x());
        maxX = std::max(maxX, q.x());
        minY = std::min(minY, q.y());
        maxY = std::max(maxY, q.y());
    }
    const float size = static_cast<float>(SketchConstants::rasterSize);
    // The smaller ratio makes the larger extent fill the raster. For example, 10 m by 4 m gives
    // min(204.8, 512) = 204.8 px/m, so y spans about 819 px. A zero extent on one axis only gives
    // infinity there, and min picks the other axis.
    const float scale = std::min(size / (maxX - minX), size / (maxY - minY));
    if (!std::isfinite(scale)) {
        // Every point lies on one spot of the plane: nothing to outline, and no finite scale.
        say(log, "切片投影到平面后没有范围（所有点重合），无法生成草图");
        return {};
    }

    // Every pixel starts white (255), and each point marks its pixel black.
    cv::Mat image = cv::Mat::ones(SketchConstants::rasterSize, SketchConstants::rasterSize, CV_8UC1) * 255;
    const float shiftX = -minX * scale;
    const float shiftY = -minY * scale;
    const int last = SketchConstants::rasterSize - 1;
    for (const Eigen::Vector2f& q : flat) {
        const float fu = scale * q.x() + shiftX;
        const float fv = scale * q.y() + shiftY;
        // Truncation picks the pixel. The bounds check keeps writes inside 0..2047, for example
        // when a scaled coordinate reaches 2048.
        const int u = static_cast<int>(fu);
        const int v = static_cast<int>(fv);
        if (u >= 0 && u <= last && v >= 0 && v <= last) image.at<std::uint8_t>(v, u) = 0;
    }

    // 5. Blur, edges, close the marks, trace.
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(7, 7), 0, 0);
    cv::Mat edges;
    // Thresholds 50 and 150 with a 3x3 Sobel aperture act on the blurred black-on-white marks.
    cv::Canny(blurred, edges, 50, 150, 3, false);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3), cv::Point(-1, -1));
    cv::Mat closed = edges;
    // Five 3x3 dilations followed by five erosions make a closing with an effective 11x11 square.
    // It bridges gaps between marks up to about 10 pixels without widening the result.
    for (int i = 0; i < 5; ++i) {
        cv::Mat next;
        cv::dilate(closed, next, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT);
        closed = next;
    }
    for (int i = 0; i < 5; ++i) {
        cv::Mat next;
        cv::erode(closed, next, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT);
        closed = next;
    }
    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns inner contours as well as outer ones; RETR_EXTERNAL returns only the
    // outermost.
    cv::findContours(closed, contours, parameters.IsInnerContour ? cv::RETR_LIST : cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_TC89_KCOS, cv::Point(0, 0));
    if (parameters.SimplifyLines) {
        for (std::vector<cv::Point>& contour : contours) {
            std::vector<cv::Point> simplified;
            // The tolerance is in raster pixels, and `true` treats the contour as closed.
            cv::approxPolyDP(contour, simplified, static_cast<double>(parameters.SimplifyStrength), true);
            contour.swap(simplified);
        }
    }

    // 6. Back into the plane, world (scene) coordinates.
    const double w = (planePoint.y() - origin.y()) * normal.y() + (planePoint.x() - origin.x()) * normal.x() +
                     (planePoint.z() - origin.z()) * normal.z();
    // The rotation is orthonormal, so its transpose undoes it.
    const Eigen::Matrix3d back = rotation.transpose();
    const Eigen::Vector3d lift = w * normal;
    std::vector<Polyline3d> polylines;
    polylines.reserve(contours.size());
    for (std::vector<cv::Point>& contour : contours) {
        // Closing is done by repeating the first point; an empty contour stays empty.
        if (!contour.empty()) contour.push_back(contour.front());
        Polyline3d line;
        line.reserve(contour.size());
        for (const cv::Point& pixel : contour) {
            // This inverts the raster mapping. For example, pixel 1024 at 204.8 px/m gives minX +
            // 5 m. Pixels are not centred, so positions may be off by up to 1/scale.
            const float x = static_cast<float>(pixel.x) / scale + minX;
            const float y = static_cast<float>(pixel.y) / scale + minY;
            // Each point is rotated back from the plane's frame, moved by the origin into world
            // space and lifted along the normal onto the slice plane.
            line.push_back(back * Eigen::Vector3d(x, y, 0.0) + origin + lift);
        }
        polylines.push_back(std::move(line));
    }
    return polylines;
}

morvane::Sketch generatedSketch(std::vector<Polyline3d> polylines, const Eigen::Vector3d& planeNormal,
                                const Eigen::Vector3d& planePoint, const std::string& sliceName,
                                const std::string& sliceKey) {
    morvane::Sketch sketch;
    sketch.name = sliceName + kGeneratedSketchSuffix;
    sketch.planeNormal = planeNormal;
    sketch.planePoint = planePoint;
    sketch.sourceSliceKey = sliceKey;
    sketch.lines.reserve(polylines.size());
    for (Polyline3d& polyline : polylines)
        sketch.lines.push_back({morvane::SketchLineKind::LineStrip, std::move(polyline)});
    return sketch;
}

} // namespace slicing
