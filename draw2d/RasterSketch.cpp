/*
 * Turns canvas points into outline polygons. rasterFrameOf fits the points' x/y box into an n by n
 * raster; rasterSketch marks each point's pixel black on white, traces outlines with OpenCV and
 * maps every vertex back to metres by the inverse of the same frame; polygonEdges cuts the closed
 * polygons into segments.
 */
#include "RasterSketch.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace draw2d {

RasterFrame rasterFrameOf(const CanvasPointList& points, int size) {
    RasterFrame frame;
    // Starting at the float extremes lets the first finite point set all four bounds.
    float minX = std::numeric_limits<float>::max(), maxX = -minX, minY = minX, maxY = -minX;
    bool any = false;
    for (const CanvasPoint& p : points) {
        if (!p.allFinite()) continue;
        any = true;
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (!any) return frame;
    const float n = float(size);
    const float w = maxX - minX, h = maxY - minY;
    // An axis of zero extent has no scale of its own (n / 0 is infinite) and leaves the choice to the
    // other; with both zero there is nothing to trace.
    float s = std::numeric_limits<float>::infinity();
    // The smaller scale fits the longer axis: a 10 m by 5 m box on 2048 pixels gives s =
    // min(204.8, 409.6) = 204.8 pixels per metre.
    if (w > 0.0f) s = std::min(s, n / w);
    if (h > 0.0f) s = std::min(s, n / h);
    if (!std::isfinite(s) || s <= 0.0f) return frame;
    frame.scale = s;
    // These offsets put minX on column 0 and minY on row 0.
    frame.offsetX = -s * minX;
    frame.offsetY = -s * minY;
    frame.valid = std::isfinite(frame.offsetX) && std::isfinite(frame.offsetY);
    return frame;
}

std::vector<CanvasPolygon> rasterSketch(const CanvasPointList& points, const RasterSketchParams& params) {
    std::vector<CanvasPolygon> polygons;
    const int n = params.size;
    const RasterFrame frame = rasterFrameOf(points, n);
    if (!frame.valid || n < 1) return polygons;

    // White background; each occupied pixel is set to 0.
    cv::Mat raster(n, n, CV_8UC1, cv::Scalar(255));
    for (const CanvasPoint& p : points) {
        if (!p.allFinite()) continue;
        const float cf = frame.scale * p.x() + frame.offsetX;
        const float rf = frame.scale * p.y() + frame.offsetY;
        // Compared as floats first: a cast of a value out of int range is undefined.
        if (!(cf >= 0.0f && cf < float(n) && rf >= 0.0f && rf < float(n))) continue;
        const int column = static_cast<int>(cf), row = static_cast<int>(rf);
        raster.at<unsigned char>(row, column) = 0;
    }

    cv::Mat blurred, edges, dilated, eroded;
    // The blur spreads the single black pixels into grey patches, so Canny finds continuous edges
    // between points and empty space.
    cv::GaussianBlur(raster, blurred, cv::Size(7, 7), 0, 0);
    cv::Canny(blurred, edges, 50, 150, 3, false);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    // Five dilations then five erosions with a 3 by 3 square close gaps in the edges up to about
    // ten pixels wide without growing the outlines.
    cv::dilate(edges, dilated, kernel, cv::Point(-1, -1), 5);
    cv::erode(dilated, eroded, kernel, cv::Point(-1, -1), 5);

    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns outer and inner contours alike, with no nesting.
    cv::findContours(eroded, contours, cv::RETR_LIST, cv::CHAIN_APPROX_TC89_KCOS);
    for (const std::vector<cv::Point>& contour : contours) {
        std::vector<cv::Point> approx;
        // Epsilon is in raster pixels: at 204.8 pixels per metre, 30 pixels is about 0.15 m.
        cv::approxPolyDP(contour, approx, params.epsilon, true);
        CanvasPolygon polygon;
        polygon.reserve(approx.size());
        for (const cv::Point& v : approx)
            polygon.emplace_back((float(v.x) - frame.offsetX) / frame.scale,
                                 (float(v.y) - frame.offsetY) / frame.scale);
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

std::vector<CanvasSegment> polygonEdges(const std::vector<CanvasPolygon>& polygons) {
    std::vector<CanvasSegment> segments;
    for (const CanvasPolygon& polygon : polygons) {
        if (polygon.size() < 2) continue;
        for (std::size_t i = 0; i + 1 < polygon.size(); ++i)
            segments.push_back({polygon[i], polygon[i + 1]});
        segments.push_back({polygon.back(), polygon.front()});
    }
    return segments;
}

} // namespace draw2d
