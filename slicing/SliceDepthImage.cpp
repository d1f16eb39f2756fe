#include "SliceDepthImage.h"

#include "PlaneMath.h"
#include "SlicingError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace slicing {

SliceDepthImage projectSliceToImage(const SliceCloud& cloud, const Eigen::Vector3d& normal,
                                    const Eigen::Vector3d& planePoint, const Eigen::Vector3d& origin) {
    if (!normal.allFinite() || normal.squaredNorm() == 0.0)
        throw SlicingError("切片平面的法向量无效（为零或不是有限值），无法生成图像");
    if (!planePoint.allFinite() || !origin.allFinite())
        throw SlicingError("切片平面的位置或点云偏移不是有限值，无法生成图像");

    const Eigen::Vector3d unit = normal.normalized();
    SliceDepthImage image;
    image.rotation = computeRotationToZ(unit);
    image.points.reserve(cloud.points.size());
    image.distances.reserve(cloud.points.size());

    // The plane point relative to the slice frame: distances are then small numbers whatever the
    // magnitude of the frame's translation.
    const Eigen::Vector3d planeLocal = planePoint - origin;
    float hMin = std::numeric_limits<float>::max();
    float hMax = std::numeric_limits<float>::lowest();
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const Eigen::Vector3f& p : cloud.points) {
        if (!p.allFinite()) continue;
        const Eigen::Vector3d local = p.cast<double>();
        const float h = static_cast<float>((local - planeLocal).dot(unit));
        const Eigen::Vector3d q = image.rotation * local;
        const cv::Point2f flat(static_cast<float>(q.x()), static_cast<float>(q.y()));
        image.points.push_back(flat);
        image.distances.push_back(h);
        hMin = std::min(hMin, h);
        hMax = std::max(hMax, h);
        minX = std::min(minX, flat.x);
        maxX = std::max(maxX, flat.x);
        minY = std::min(minY, flat.y);
        maxY = std::max(maxY, flat.y);
    }
    if (image.points.empty()) return image;

    const float range = hMax > hMin ? hMax - hMin : 1.0f;
    image.heights.reserve(image.distances.size());
    for (float h : image.distances)
        image.heights.push_back((h - hMin) / range);

    // One scale for both axes, so the drawing keeps its proportions. All points on one spot give
    // infinite scales: then one pixel per metre.
    const float usable = static_cast<float>(SliceDepthImageGeometry::usableExtent);
    const float sx = usable / (maxX - minX);
    const float sy = usable / (maxY - minY);
    float scale = sx <= sy ? sx : sy;
    if (!std::isfinite(scale)) scale = 1.0f;
    const float margin = static_cast<float>(SliceDepthImageGeometry::margin);
    image.scale = scale;
    image.minX = minX;
    image.minY = minY;
    image.offX = margin - minX * scale;
    image.offY = margin - minY * scale;
    return image;
}

cv::Vec3b heightToColor(float t) {
    // NaN clamps to 0 as well (the comparisons fail).
    const float a = t >= 0.0f ? std::min(t, 1.0f) : 0.0f;
    float b = 0.0f, g = 0.0f, r = 0.0f;
    if (a < 0.2f) {
        g = a / 0.2f;
        r = 1.0f;
    } else if (a < 0.4f) {
        g = 1.0f;
        r = 1.0f - (a - 0.2f) / 0.2f;
    } else if (a < 0.6f) {
        b = (a - 0.4f) / 0.2f;
        g = 1.0f;
    } else if (a < 0.8f) {
        b = 1.0f;
        g = 1.0f - (a - 0.6f) / 0.2f;
    } else {
        b = 1.0f;
        r = (a - 0.8f) / 0.2f;
    }
    auto byte = [](float v) { return static_cast<uchar>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return cv::Vec3b(byte(b), byte(g), byte(r));
}

void renderDepthImage(const std::vector<cv::Point2f>& points, const std::vector<float>& distances,
                      const std::vector<float>& heights, float scale, float offX, float offY, int width,
                      int height, cv::Mat& out, bool keepMinimum) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    out = cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    const float unset = std::numeric_limits<float>::max();
    cv::Mat depth(height, width, CV_32FC1, cv::Scalar(unset));

    const size_t n = std::min({points.size(), distances.size(), heights.size()});
    for (size_t i = 0; i < n; ++i) {
        // Truncation towards zero, as for a cast; tested on the float first, so a coordinate far
        // outside the image (or not a number) never reaches the integer conversion.
        const float fx = scale * points[i].x + offX;
        const float fy = scale * points[i].y + offY;
        if (!(fx > -1.0f && fx < static_cast<float>(width) && fy > -1.0f && fy < static_cast<float>(height)))
            continue;
        const int col = static_cast<int>(fx);
        const int row = static_cast<int>(fy);
        if (col < 0 || col >= width || row < 0 || row >= height) continue;

        const float d = distances[i];
        float& cur = depth.at<float>(row, col);
        const bool draw = keepMinimum ? d < cur : (d > cur || cur == unset);
        if (!draw) continue;
        cur = d;
        out.at<cv::Vec3b>(row, col) = heightToColor(heights[i]);
    }
}

cv::Mat renderDepthImage(const SliceDepthImage& image, bool keepMinimum) {
    cv::Mat out;
    renderDepthImage(image.points, image.distances, image.heights, image.scale, image.offX, image.offY,
                     image.width, image.height, out, keepMinimum);
    return out;
}

std::vector<std::vector<Eigen::Vector3d>> contoursToPlane(const std::vector<std::vector<cv::Point>>& contours,
                                                          const SliceDepthImage& image,
                                                          const Eigen::Vector3d& normal,
                                                          const Eigen::Vector3d& planePoint,
                                                          const Eigen::Vector3d& origin) {
    if (!normal.allFinite() || normal.squaredNorm() == 0.0)
        throw SlicingError("切片平面的法向量无效（为零或不是有限值），无法生成草图");
    if (!planePoint.allFinite() || !origin.allFinite())
        throw SlicingError("切片平面的位置或点云偏移不是有限值，无法生成草图");

    // The rotated frame turned back drops the slice-frame point's component along the normal;
    // the translation and the lift along the unit normal put it onto the plane through planePoint.
    const Eigen::Vector3d unit = normal.normalized();
    const Eigen::Matrix3d back = image.rotation.transpose();
    const Eigen::Vector3d lift = ((planePoint - origin).dot(unit)) * unit;
    const double scale = image.scale;
    const double margin = SliceDepthImageGeometry::margin;

    std::vector<std::vector<Eigen::Vector3d>> polylines;
    polylines.reserve(contours.size());
    for (const std::vector<cv::Point>& contour : contours) {
        if (contour.size() < 2) continue;
        std::vector<Eigen::Vector3d> line;
        line.reserve(contour.size() + 1);
        for (const cv::Point& pixel : contour) {
            const double m = (pixel.x - margin) / scale + image.minX;
            const double n = (pixel.y - margin) / scale + image.minY;
            line.push_back(back * Eigen::Vector3d(m, n, 0.0) + origin + lift);
        }
        line.push_back(line.front());
        polylines.push_back(std::move(line));
    }
    return polylines;
}

} // namespace slicing
