#pragma once
// The cut of a point cloud by a polygon drawn on the screen: which points of a cloud project into
// the polygon under a camera.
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

// Which points of a cloud a cut keeps: one flag per point, and the points cut into fixed chunks with
// the output position of each, so that the kept points can be listed by all cores at once.
struct PointSelection {
    static constexpr std::size_t ChunkSize = 1 << 16;
    std::vector<std::uint8_t> keep;      // 1 for a kept point
    std::vector<std::size_t> chunkStart; // output position of each chunk's first kept point; last = kept
    std::size_t kept() const { return chunkStart.empty() ? 0 : chunkStart.back(); }
    std::size_t count() const { return keep.size(); }

    // The selection of the points flagged in `keep` (any non-zero flag keeps its point).
    static PointSelection fromFlags(std::vector<std::uint8_t> keep);
};

// The points of `xyz` (x, y, z per point, `count` points) whose window position is inside the
// polygon when `keepInside`, or not inside otherwise. Points behind the eye and points with NaN
// coordinates are never inside. The result does not depend on the number of cores.
PointSelection selectByScreenPolygon(const float* xyz, std::size_t count, const std::array<double, 3>& offset,
                                     const Matrix4& m, const ScreenPolygon& polygon, bool keepInside);

// The kept points' indices, ascending, listed by all cores: the form a point geometry's cut takes
// (scene/PointSubset.h). The selection holds fewer than 2^32 points, as a point geometry does.
std::vector<std::uint32_t> keptIndices(const PointSelection& selection);

} // namespace analysis
