#pragma once
// Geometry of the editing draw modes of the 3D drawing tool, free of any window or scene graph:
// the two-pick trace along slice points, the vertex lookups of the line editing modes, the
// rubber-band inside test and the results of its delete, simplify and smooth edits, and the door
// and window symbols.
//
// Frame: world (scene) coordinates in metres, double precision, unless a function says otherwise
// (the slab works in the slice's local frame, the rubber band in window pixels). No function here
// returns a non-finite vertex for finite input; non-finite input gives an empty result.
#include "DrawingGeometry.h"

#include "slicing/SliceCloud.h"

#include <Eigen/Core>

#include <cstdint>
#include <optional>
#include <vector>

namespace draw3d {

// ---- tracing along slice points ----

constexpr float TraceSlabHalfThickness = 0.05f; // metres
constexpr double TraceChainGap = 0.5;           // metres

// The unit direction across the tracing slab, (b - a) x normal in single precision. Nothing when
// it has no length (equal picks, picks along the normal, a zero normal) or is not finite: the slab
// would have no direction and hold every point.
std::optional<Eigen::Vector3f> slabDirection(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                             const Eigen::Vector3d& normal);

// The points of `cloud` (local frame) within `tolerance` of the plane through `a` spanned by b - a
// and `normal` (|(p - a) . m| < tolerance, m = slabDirection), in input order; with `project` each
// is moved onto that plane. The slab is unbounded along b - a and along the normal. The result's
// offset is the input's; its colours and values stay empty. Empty when slabDirection gives
// nothing.
slicing::SliceCloud collectSlabPoints(const slicing::SliceCloud& cloud, const Eigen::Vector3d& a,
                                      const Eigen::Vector3d& b, const Eigen::Vector3d& normal, bool project,
                                      float tolerance);

// World positions of the slab's points (local + offset, single precision) moved onto the drawing
// plane along `planeNormal`.
std::vector<Eigen::Vector3f> slabOnDrawingPlane(const slicing::SliceCloud& slab,
                                                const Eigen::Vector3d& planeNormal,
                                                const Eigen::Vector3d& planePoint);

// The straight segment through the run of `points` that holds the point C nearest to `click`:
// points are ordered by their distance from E, the point farthest from C; a step of more than
// `gap` between consecutive distances starts a new run. Gives [run end nearest to E, other end];
// a run of one point gives two equal points. Empty for no points.
Polyline chainTracedPoints(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3d& click,
                           double gap);

// ---- line editing ----

// Index of the vertex nearest to `point` (the first of equal candidates); 0 for an empty polyline.
std::int32_t nearestVertexIndex(const Polyline& polyline, const Eigen::Vector3d& point);

// Index of the first vertex closer than `tolerance` to `point` among vertices first .. last
// (inclusive, clipped to the polyline); -1 when none is.
constexpr double VertexMatchTolerance = 1e-5; // metres
std::int32_t matchingVertex(const Polyline& polyline, const Eigen::Vector3d& point, std::size_t first,
                            std::size_t last, double tolerance = VertexMatchTolerance);

// ---- rubber band ----

// A window rectangle (pixels, origin bottom left, y up), bounds inclusive.
struct BandRect {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The rectangle spanned by two corners in any order.
    static BandRect spanning(float x1, float y1, float x2, float y2);
    // A click without a drag: both corners the same.
    bool isPoint() const { return minX == maxX && minY == maxY; }
};

// Which vertices a rectangle covers on screen. `viewProjectionWindow` is the camera's view x
// projection x window matrix in the row-vector convention of the scene graph: a point (x, y, z, 1)
// times it, divided by the fourth coordinate, gives window x, y and depth. Depth is ignored, so
// points behind the eye that project into the rectangle are inside too.
class BandSelection {
public:
    BandSelection(const BandRect& rect, const Eigen::Matrix4d& viewProjectionWindow);
    bool inside(const Eigen::Vector3d& v) const;

private:
    double minX, maxX, minY, maxY;
    Eigen::Matrix4d matrix;
};

// Delete: inside vertices are cut out, the outside runs become separate lines; lines left with
// fewer than 2 vertices are dropped (so are such lines that held no inside vertex).
Polylines bandDeleteLines(const Polylines& lines, const BandSelection& band);
// Simplify: inside vertices are removed; the outside ones stay one line when it has 2 or more
// vertices. A line without inside vertices is kept as it is.
Polylines bandSimplifyLines(const Polylines& lines, const BandSelection& band);
// Smooth: every run of 3 or more consecutive inside vertices gets its inner vertices replaced by the
// mean of their neighbours within window / 2 (from the unsmoothed positions); other vertices stay.
Polylines bandSmoothLines(const Polylines& lines, const BandSelection& band, int window);
// Loops without any inside vertex (delete and simplify drop the others whole).
Polylines bandKeptCircles(const Polylines& circles, const BandSelection& band);
// The stretch line[first .. last] with every vertex but its ends replaced by the mean of the
// unsmoothed vertices of the stretch within window / 2 of it; stretches of 1 or 2 vertices as they
// are. Empty when the range is not inside the line.
Polyline smoothRun(const Polyline& line, std::size_t first, std::size_t last, int window);

// ---- doors and windows ----

// The door leaf at hinge `a` for an opening towards `b` on the plane with `normal`: a closed outline
// of 5 points standing perpendicular to a -> b, as long as the opening is wide, `thickness` thick
// along the wall. `flip` turns it to the other side.
Polyline makeDoorLeaf(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                      double thickness, bool flip);
// The quarter circle about `a` of radius |b - a| from the leaf's far end to `b`: sides / 4 steps,
// at least one, so sides / 4 + 1 points (2 for sides below 8).
Polyline makeDoorArc(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                     int sides, bool flip);
// Leaf and arc of a single door; empty for non-finite input.
Polylines makeSingleDoor(const Eigen::Vector3d& hinge, const Eigen::Vector3d& end,
                         const Eigen::Vector3d& normal, double thickness, int sides, bool flip);
// Two leaves and two arcs meeting in the middle of a -> b, both opening to the same side:
// leaf(a), arc(a), leaf(b), arc(b). Empty for non-finite input.
Polylines makeDoubleDoor(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                         double thickness, int sides, bool flip);
// The window outline along a -> b, as deep as |c - b|, on c's side of the wall line: a, b,
// b + v p, a + v p, a.
Polyline makeWindowRect(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                        const Eigen::Vector3d& normal);
// Outline and the two inner lines at one and two thirds of its depth. Empty for non-finite input.
Polylines makeWindow(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     const Eigen::Vector3d& normal);

} // namespace draw3d
