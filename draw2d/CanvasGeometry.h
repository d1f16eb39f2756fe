#pragma once
// Plane geometry of the canvas tools: distances to segments and polylines, the projection of a
// point onto a wall line, the door and window symbols and the pieces a door leaves of a wall.
// Canvas frame (scene coordinates of the canvas, metres; the canvas y axis points down on screen),
// plain Eigen values, no Qt: the canvas view turns the results into items.
#include <Eigen/Core>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace draw2d {

using Vec2 = Eigen::Vector2d;
using Polyline2 = std::vector<Vec2>;

// Distance from `p` to the segment a-b; a segment whose |dx| and |dy| are both at most 1e-12 counts
// as the point a.
double distancePointToSegment(const Vec2& p, const Vec2& a, const Vec2& b);

// Least distance from `p` to the segments of the polyline (its vertices in order); 1e12 for fewer
// than two vertices.
double distancePointToPolyline(const Vec2& p, const Polyline2& vertices);

// Index of the segment (i, i+1) of the polyline nearest to `p` (the first on ties); -1 for fewer
// than two vertices.
int nearestSegmentIndex(const Vec2& p, const Polyline2& vertices);

// Index of the vertex nearest to `p` (the first on ties); -1 for none.
int nearestVertexIndex(const Vec2& p, const Polyline2& vertices);

// `p` set onto the segment a-b (clamped to its ends); a segment shorter than 1e-3 (squared length at
// most 1e-6) gives a.
Vec2 projectOntoSegment(const Vec2& p, const Vec2& a, const Vec2& b);

// Unit normal of the line a-b, turned a quarter left of its direction: (-dy, dx) / length; a line
// shorter than 1e-6 is divided by 1.
Vec2 lineNormal(const Vec2& a, const Vec2& b);

// The point of the circle (centre, radius) on the segment P-Q nearest to P; none when the segment
// misses the circle or is shorter than 1e-7.
std::optional<Vec2> circleSegmentIntersection(const Vec2& centre, double radius, const Vec2& P,
                                              const Vec2& Q);

// An arc of a door symbol as a path draws it: start at `start`, then turn about `centre` by `sweep`
// degrees from `startAngle` (degrees, counter-clockwise on screen: the angle of a point P is
// -atan2(P.y - centre.y, P.x - centre.x)); the arc is on the circle of `radius`.
struct SymbolArc {
    Vec2 centre = Vec2::Zero();
    double radius = 0.0;
    Vec2 start = Vec2::Zero();
    double startAngle = 0.0;
    double sweep = 0.0;
};

// A door symbol: the leaf outlines (corners A, B, D, C, closed) and the swing arcs; `leafA` and
// `leafC` are the corners A and C of the (first) leaf, which set the door's mirror lines.
struct DoorSymbol {
    std::vector<std::array<Vec2, 4>> leaves;
    std::vector<SymbolArc> arcs;
    Vec2 leafA = Vec2::Zero(), leafC = Vec2::Zero();
    bool valid = false; // false when the two door points coincide
};

// A single door hinged at `hinge`, opening `end` - `hinge` wide, leaf drawn open at right angles
// towards (u.y, -u.x) (u the unit opening direction), `thickness` thick, with the quarter swing arc
// from the leaf's tip to the closed position at `end`.
DoorSymbol singleDoorSymbol(const Vec2& hinge, const Vec2& end, double thickness);

// A double door: two leaves of half the opening, hinged at both ends, both open towards
// `leafDirection` (unit), each with its arc meeting in the middle of the opening.
DoorSymbol doubleDoorSymbol(const Vec2& firstHinge, const Vec2& secondHinge, const Vec2& leafDirection,
                            double thickness);

// The unit leaf direction of a free door: the opening direction turned a quarter (u.y, -u.x).
Vec2 freeLeafDirection(const Vec2& first, const Vec2& second);

// A window over the rectangle spanned by two corners: three parallel strips, side by side across the
// longer side (vertical strips when it is taller than wide). Each strip is (left, top, width,
// height).
std::array<std::array<double, 4>, 3> windowStrips(const Vec2& corner1, const Vec2& corner2);

// What a door leaves of a straight wall a-b: the piece from a to the door point nearer a, and the
// piece from the other door point to b (a wall shorter than 1e-6 gives both door points at a).
std::pair<std::array<Vec2, 2>, std::array<Vec2, 2>> lineWallPieces(const Vec2& a, const Vec2& b,
                                                                   const Vec2& door1, const Vec2& door2);

// What a door on segment `segment` (vertices segment and segment+1) leaves of a polyline wall: the
// polyline from its start through vertex `segment` to the door point nearer that vertex, and the
// polyline from the other door point through the rest. Out-of-range segments clamp; an empty
// polyline gives two empty pieces.
std::pair<Polyline2, Polyline2> polylineWallPieces(const Polyline2& vertices, int segment, const Vec2& door1,
                                                   const Vec2& door2);

// The segment of the polyline on which both door points lie (within `tolerance`), preferring
// `preferred`; else the first segment holding either; else `preferred` clamped to the polyline.
int doorSegmentIndex(const Polyline2& vertices, const Vec2& door1, const Vec2& door2, int preferred,
                     double tolerance = 1e-3);

// Which of `pieces` (polylines of one wall, each of two or more vertices) holds the opening d1-d2:
// the piece nearest to the opening's middle, the first on ties; -1 when no piece has a segment.
int pieceHoldingOpening(const std::vector<Polyline2>& pieces, const Vec2& d1, const Vec2& d2);

} // namespace draw2d
