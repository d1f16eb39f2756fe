#pragma once
// The height-coloured image of a slice that is sent to the contour-segmentation service, and the
// way back from its pixels to the slice plane.
//
// A slice is laid flat with computeRotationToZ (its plane normal onto +Z); the rotated x and y of
// its points are scaled uniformly so the larger extent spans 984 pixels, with a margin of 20
// pixels on the low side of each axis, into a 1024 x 1024 image. Each point is coloured by its
// signed distance to the plane (red for the lowest, through yellow, green, cyan and blue, to
// magenta for the highest); where several points fall on one pixel the nearest to one side of the
// slab wins. Image rows grow with the rotated y, so the image shows the plane frame with y down.
//
// Plain data in and out (OpenCV images, Eigen vectors); no window, no log. Metres in the scene,
// pixels in the image; "world" means scene coordinates (the scene shift is never added here).
#include "SliceCloud.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <vector>

namespace slicing {

struct SliceDepthImageGeometry {
    static constexpr int size = 1024;        // width and height of every image, pixels
    static constexpr int margin = 20;        // empty border on the low side of each axis
    static constexpr int usableExtent = 984; // the larger extent of the points is scaled to this
};

// A slice laid flat for the image: one entry per point that could be placed, in the order of the
// slice's points (points with a non-finite coordinate are left out).
struct SliceDepthImage {
    std::vector<cv::Point2f> points; // rotated plane frame (x, y), metres
    std::vector<float> distances;    // signed distance to the plane, metres
    std::vector<float> heights;      // distances normalised to [0, 1]
    float scale = 1.0f;              // pixels per metre
    float offX = 0.0f, offY = 0.0f;  // pixel = scale * point + offset
    float minX = 0.0f, minY = 0.0f;  // low bounds of the points in the plane frame
    int width = SliceDepthImageGeometry::size;
    int height = SliceDepthImageGeometry::size;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity(); // slice frame -> plane frame
};

// Lays the slice (points in the local frame of its node, `origin` = that frame's translation) flat
// in the plane (normal, planePoint; world). The normal need not be of unit length. Distances are
// taken from the world position (point + origin), so they stay precise for slices far from the
// scene's origin. An empty result (no points) is not an error. Throws SlicingError for a zero or
// non-finite normal, or a non-finite plane point or origin.
SliceDepthImage projectSliceToImage(const SliceCloud& cloud, const Eigen::Vector3d& normal,
                                    const Eigen::Vector3d& planePoint, const Eigen::Vector3d& origin);

// Colour of a normalised height t (clamped to [0, 1]) as blue, green, red bytes.
cv::Vec3b heightToColor(float t);

// Renders the points into a new white image of `height` rows and `width` columns (8 bits, blue,
// green, red). A point goes to column int(scale * x + offX), row int(scale * y + offY) when that
// lies in the image. Of the points on one pixel the one with the smallest distance is shown when
// `keepMinimum` is true, else the one with the largest. The three lists are of equal length.
void renderDepthImage(const std::vector<cv::Point2f>& points, const std::vector<float>& distances,
                      const std::vector<float>& heights, float scale, float offX, float offY, int width,
                      int height, cv::Mat& out, bool keepMinimum);

// The same for a projected slice.
cv::Mat renderDepthImage(const SliceDepthImage& image, bool keepMinimum);

// Carries image contours (pixels) back into the slice plane: each contour becomes a closed
// polyline (its first point repeated at its end) of world points lying on the plane through
// `planePoint` with normal `normal`; `origin` is the slice node's translation used when the image
// was made (only the image's mapping and rotation are used, not its point lists). Contours with
// fewer than two points are left out.
std::vector<std::vector<Eigen::Vector3d>> contoursToPlane(const std::vector<std::vector<cv::Point>>& contours,
                                                          const SliceDepthImage& image,
                                                          const Eigen::Vector3d& normal,
                                                          const Eigen::Vector3d& planePoint,
                                                          const Eigen::Vector3d& origin);

} // namespace slicing
