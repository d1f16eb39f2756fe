#pragma once
// The cut of a point cloud by a polygon drawn on the screen: which points of a cloud project into
// the polygon under a camera, and the compaction of every per-point array to the points kept.
//
// Frames: points are single-precision scene coordinates relative to `offset` (scene position =
// point + offset, metres); the polygon is in window coordinates of the camera (device pixels, origin
// bottom-left, y up), the frame of view x projection x window matrix.
//
// Matrices follow the scene graph's row-vector convention: a point p maps to (p, 1) x M, followed by
// the division by the homogeneous coordinate w. A point with w <= 0 lies behind the eye (or on its
// plane): the division would mirror it onto the screen, so it counts as outside every polygon.
//
// Runs on every core the process may use; the result does not depend on how the work was split.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace analysis {

struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
};
using ScreenPolygon = std::vector<ScreenPoint>;

// Row-vector 4 x 4 matrix, element (row r, column c) at index 4 r + c (the memory order of
// osg::Matrixd).
using Matrix4 = std::array<double, 16>;

// Even-odd crossing test. Fewer than 3 vertices have no inside. A horizontal edge never toggles the
// result (both its ends compare alike with py), so a point on such an edge is decided by the others;
// points on the other edges fall to one side by the rounding of the crossing abscissa.
bool pointInPolygon(double px, double py, const ScreenPolygon& polygon);

// The window position of scene point `p` under M; false (and `out` untouched) when it lies behind
// the eye.
bool projectToWindow(const double p[3], const Matrix4& m, ScreenPoint& out);

// Indices, ascending, of the `count` points of `xyz` (x, y, z per point) whose window position is
// inside the polygon when `keepInside`, or not inside otherwise. Points behind the eye and points with
// NaN coordinates are never inside. Throws std::length_error for 2^32 points or more.
std::vector<std::uint32_t> selectByScreenPolygon(const float* xyz, std::size_t count,
                                                 const std::array<double, 3>& offset, const Matrix4& m,
                                                 const ScreenPolygon& polygon, bool keepInside);

// Copies the elements `kept` of `source` (elements of `elementSize` bytes each) to `destination`, in
// order; `destination` holds kept.size() elements. Every index must be below the source's count.
void gatherElements(const void* source, std::size_t elementSize, const std::vector<std::uint32_t>& kept,
                    void* destination);

} // namespace analysis
