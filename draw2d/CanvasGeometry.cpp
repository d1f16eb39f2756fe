/*
 * Implements the plane geometry of the canvas tools on Eigen vectors: distances to segments and
 * polylines, nearest segment and vertex lookups, projections, and the shapes of doors, windows and
 * cut walls. A door symbol is built from leafOutline, which gives the four corners of a leaf, and
 * arc, which turns two points about the hinge into a start angle and a sweep.
 * circleSegmentIntersection finds where the swing meets the leaf's side. The wall-piece helpers
 * split a line or a polyline at two door points, and doorSegmentIndex and pieceHoldingOpening
 * choose which segment or piece a door belongs to.
 */
#include "CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace draw2d {

namespace {

constexpr double Pi = 3.141592653589793;

// Angle of `p` about `centre` in degrees, counter-clockwise on screen (the canvas y axis points down).
double screenAngle(const Vec2& centre, const Vec2& p) {
    // The scene y axis points down, so the atan2 angle is negated to count counter-clockwise as
    // seen on screen. For example, a point straight above the centre (dy = -1, dx = 0) gives
    // -atan2(-1, 0) = +90.
    return -std::atan2(p.y() - centre.y(), p.x() - centre.x()) * 180.0 / Pi;
}

// Folds a sweep into [-180, 180] so the arc takes the shorter way round; for example, 270 becomes
// -90. Both angles come from screenAngle and lie in [-180, 180], so their difference needs at most
// one correction of 360.
double normalisedSweep(double sweep) {
    if (sweep > 180.0) sweep -= 360.0;
    if (sweep < -180.0) sweep += 360.0;
    return sweep;
}

// Leaf outline A, B, D, C of a leaf hinged at `hinge`: A and B either side of the hinge along the
// opening `u`, C and D `length` out along `v`.
std::array<Vec2, 4> leafOutline(const Vec2& hinge, const Vec2& u, const Vec2& v, double length,
                                double thickness) {
    // A and B lie half the thickness on either side of the hinge along the opening, so the leaf is
    // centred on the hinge point.
    const Vec2 a = hinge - 0.5 * thickness * u, b = hinge + 0.5 * thickness * u;
    const Vec2 c = a + length * v, d = b + length * v;
    // Returned in the order A, B, D, C, so the corners run round the outline instead of crossing
    // it.
    return {a, b, d, c};
}

SymbolArc arc(const Vec2& centre, double radius, const Vec2& from, const Vec2& to) {
    SymbolArc result;
    result.centre = centre;
    result.radius = radius;
    result.start = from;
    result.startAngle = screenAngle(centre, from);
    // The end angle depends only on the direction of `to` from the centre, so `to` need not lie
    // exactly on the circle.
    result.sweep = normalisedSweep(screenAngle(centre, to) - result.startAngle);
    return result;
}

double alongSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    const double length2 = d.squaredNorm();
    // Returns the unclamped parameter of p along a-b (0 at a, 1 at b). A near-zero segment gives 0
    // for every point, so the two door points then compare equal.
    return length2 > 1e-12 ? (p - a).dot(d) / length2 : 0.0;
}

} // namespace

double distancePointToSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    // A degenerate segment is measured as the point a, which avoids dividing by a zero squared
    // length below.
    if (std::abs(d.x()) <= 1e-12 && std::abs(d.y()) <= 1e-12) return (p - a).norm();
    // Clamping t to [0, 1] keeps the foot on the segment. Example: p = (3, 1), a = (0, 0), b = (2,
    // 0) gives t = 1.5, clamped to 1, so the distance is |(3, 1) - (2, 0)| = √2.
    const double t = std::clamp((p - a).dot(d) / d.squaredNorm(), 0.0, 1.0);
    return (p - (a + t * d)).norm();
}

double distancePointToPolyline(const Vec2& p, const Polyline2& vertices) {
    // 1e12 stands for "no segment" and is the result when there are fewer than two vertices.
    double best = 1e12;
    for (std::size_t i = 1; i < vertices.size(); ++i)
        best = std::min(best, distancePointToSegment(p, vertices[i - 1], vertices[i]));
    return best;
}

int nearestSegmentIndex(const Vec2& p, const Polyline2& vertices) {
    int best = -1;
    double bestDistance = 1e12;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const double d = distancePointToSegment(p, vertices[i - 1], vertices[i]);
        // The `best < 0` test lets the first segment win even at a distance of 1e12 or more. The
        // strict < keeps the first segment on ties.
        if (d < bestDistance || best < 0) {
            bestDistance = d;
            best = int(i - 1);
        }
    }
    return best;
}

int nearestVertexIndex(const Vec2& p, const Polyline2& vertices) {
    int best = -1;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const double d = (vertices[i] - p).norm();
        if (best < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

Vec2 projectOntoSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    const double length2 = d.squaredNorm();
    // This threshold is on the squared length, a looser test than the per-coordinate 1e-12 in
    // distancePointToSegment.
    const double t = length2 > 1e-6 ? std::clamp((p - a).dot(d) / length2, 0.0, 1.0) : 0.0;
    return a + t * d;
}

Vec2 lineNormal(const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    double length = d.norm();
    // A line too short to have a direction is divided by 1, so the result is (-dy, dx) itself
    // rather than a unit vector.
    if (length < 1e-6) length = 1.0;
    return Vec2(-d.y() / length, d.x() / length);
}

std::optional<Vec2> circleSegmentIntersection(const Vec2& centre, double radius, const Vec2& P,
                                              const Vec2& Q) {
    const Vec2 d = Q - P;
    const double e = d.dot(d);
    if (e < 1e-14) return std::nullopt;
    const Vec2 m = P - centre;
    // Solves |P + t·d - centre|² = r² as e·t² + f·t + g = 0, with e = d·d, f = 2 d·m and g = |m|²
    // - r². A negative discriminant means the line misses the circle.
    const double f = 2.0 * d.dot(m);
    const double g = m.squaredNorm() - radius * radius;
    const double disc = f * f - 4.0 * e * g;
    if (disc < 0.0) return std::nullopt;
    const double root = std::sqrt(disc);
    std::optional<double> best;
    // Keeps the smallest root in [0, 1], the crossing nearest P. Example: P = (-2, 0), Q = (2, 0)
    // and the unit circle at the origin give e = 16, f = -16, g = 3 and roots 0.75 and 0.25. The
    // root 0.25 yields (-1, 0).
    for (double t : {(-f + root) / (2.0 * e), (-f - root) / (2.0 * e)})
        if (t >= 0.0 && t <= 1.0 && (!best || t < *best)) best = t;
    if (!best) return std::nullopt;
    return Vec2(P + *best * d);
}

Vec2 freeLeafDirection(const Vec2& first, const Vec2& second) {
    const Vec2 d = second - first;
    const double length = d.norm();
    // The negated comparison also catches NaN, so coincident or non-finite points give the zero
    // vector.
    if (!(length > 0.0)) return Vec2::Zero();
    const Vec2 u = d / length;
    return Vec2(u.y(), -u.x());
}

DoorSymbol singleDoorSymbol(const Vec2& hinge, const Vec2& end, double thickness) {
    DoorSymbol symbol;
    const double width = (end - hinge).norm();
    // A coincident or non-finite pair returns the default symbol, which has valid false and no
    // leaves or arcs.
    if (!(width > 1e-12) || !std::isfinite(width)) return symbol;
    const Vec2 u = (end - hinge) / width;
    // Example: u = (1, 0) gives v = (0, -1), which points up on screen.
    const Vec2 v(u.y(), -u.x());
    const std::array<Vec2, 4> leaf = leafOutline(hinge, u, v, width, thickness);
    symbol.leaves.push_back(leaf);
    symbol.leafA = leaf[0];
    symbol.leafC = leaf[3];
    // The swing runs from where the circle of the opening meets the leaf's side D-B (its tip when
    // the leaf is thicker than the circle reaches) back to the closed position at `end`.
    const Vec2& b = leaf[1];
    const Vec2& d = leaf[2];
    // The search starts at D, so the crossing nearest the leaf's far corner is taken.
    const Vec2 tip = circleSegmentIntersection(hinge, width, d, b).value_or(d);
    symbol.arcs.push_back(arc(hinge, width, tip, end));
    symbol.valid = true;
    return symbol;
}

DoorSymbol doubleDoorSymbol(const Vec2& firstHinge, const Vec2& secondHinge, const Vec2& leafDirection,
                            double thickness) {
    DoorSymbol symbol;
    const double width = (secondHinge - firstHinge).norm();
    if (!(width > 1e-12) || !std::isfinite(width)) return symbol;
    const Vec2 u = (secondHinge - firstHinge) / width;
    // Both leaves are half the opening long, so each arc's end angle is the direction of the
    // middle point.
    const double leafLength = width / 2.0;
    const Vec2 middle = (firstHinge + secondHinge) / 2.0;
    const std::array<Vec2, 4> first = leafOutline(firstHinge, u, leafDirection, leafLength, thickness);
    const std::array<Vec2, 4> second = leafOutline(secondHinge, u, leafDirection, leafLength, thickness);
    symbol.leaves = {first, second};
    symbol.leafA = first[0];
    symbol.leafC = first[3];
    // Leaf 1 swings from its side D-B to the middle; leaf 2 from the middle to its side C-A.
    const Vec2 tip1 =
        circleSegmentIntersection(firstHinge, leafLength, first[2], first[1]).value_or(first[2]);
    // Leaf 1 searches its side from D and sweeps from its tip to the middle.
    symbol.arcs.push_back(arc(firstHinge, leafLength, tip1, middle));
    // Leaf 2 searches its side C-A from C, and its arc below runs from the middle to its tip.
    const Vec2 tip2 =
        circleSegmentIntersection(secondHinge, leafLength, second[3], second[0]).value_or(second[3]);
    symbol.arcs.push_back(arc(secondHinge, leafLength, middle, tip2));
    symbol.valid = true;
    return symbol;
}

std::array<std::array<double, 4>, 3> windowStrips(const Vec2& corner1, const Vec2& corner2) {
    const double left = std::min(corner1.x(), corner2.x()), top = std::min(corner1.y(), corner2.y());
    // The absolute sizes and the min corner let the two corners be given in either order.
    const double width = std::abs(corner2.x() - corner1.x()), height = std::abs(corner2.y() - corner1.y());
    std::array<std::array<double, 4>, 3> strips{};
    for (int i = 0; i < 3; ++i) {
        // Example: a 3 × 6 rectangle (taller than wide) gives three 1 × 6 vertical strips. A
        // square takes the horizontal branch.
        if (height > width) {
            const double s = width / 3.0;
            strips[std::size_t(i)] = {left + i * s, top, s, height};
        } else {
            const double s = height / 3.0;
            strips[std::size_t(i)] = {left, top + i * s, width, s};
        }
    }
    return strips;
}

std::pair<std::array<Vec2, 2>, std::array<Vec2, 2>> lineWallPieces(const Vec2& a, const Vec2& b,
                                                                   const Vec2& door1, const Vec2& door2) {
    const Vec2 d = b - a;
    const bool longEnough = d.norm() > 1e-6;
    double t1 = longEnough ? (door1 - a).dot(d) / d.squaredNorm() : 0.0;
    double t2 = longEnough ? (door2 - a).dot(d) / d.squaredNorm() : 0.0;
    // The swap makes the first piece end at the door point nearer a, whichever order the points
    // come in.
    if (t1 > t2) std::swap(t1, t2);
    return {{a, Vec2(a + t1 * d)}, {Vec2(a + t2 * d), b}};
}

std::pair<Polyline2, Polyline2> polylineWallPieces(const Polyline2& vertices, int segment, const Vec2& door1,
                                                   const Vec2& door2) {
    std::pair<Polyline2, Polyline2> pieces;
    if (vertices.empty()) return pieces;
    const int last = int(vertices.size()) - 1;
    // Keeps s in [0, last - 1]. With a single vertex, s is 0 and `to` falls back to that same
    // vertex.
    const int s = std::clamp(segment, 0, std::max(0, last - 1));
    const Vec2& from = vertices[std::size_t(s)];
    const Vec2& to = vertices[std::size_t(std::min(s + 1, last))];
    // Door points are compared by their position along the segment from `from`. On a zero-length
    // segment both positions are 0, and door1 counts as nearer.
    const bool firstNearer = alongSegment(door1, from, to) <= alongSegment(door2, from, to);
    const Vec2& nearer = firstNearer ? door1 : door2;
    const Vec2& farther = firstNearer ? door2 : door1;
    pieces.first.assign(vertices.begin(), vertices.begin() + s + 1);
    pieces.first.push_back(nearer);
    pieces.second.push_back(farther);
    // This is skipped only when the polyline has a single vertex, because s + 1 ≤ last otherwise
    // holds.
    if (s + 1 <= last) pieces.second.insert(pieces.second.end(), vertices.begin() + s + 1, vertices.end());
    return pieces;
}

int doorSegmentIndex(const Polyline2& vertices, const Vec2& door1, const Vec2& door2, int preferred,
                     double tolerance) {
    const int segments = int(vertices.size()) - 1;
    // With fewer than two vertices there is no segment, and 0 is returned.
    if (segments < 1) return 0;
    auto holds = [&](int i, const Vec2& p) {
        return distancePointToSegment(p, vertices[std::size_t(i)], vertices[std::size_t(i + 1)]) < tolerance;
    };
    // The preferred segment wins only when it holds both points. This matters where a door point
    // sits on a vertex that two segments share.
    if (preferred >= 0 && preferred < segments && holds(preferred, door1) && holds(preferred, door2))
        return preferred;
    for (int i = 0; i < segments; ++i)
        if (holds(i, door1) && holds(i, door2)) return i;
    // Fallback for when no single segment holds both points, for example a door spanning a corner.
    for (int i = 0; i < segments; ++i)
        if (holds(i, door1) || holds(i, door2)) return i;
    return std::clamp(preferred, 0, segments - 1);
}

int pieceHoldingOpening(const std::vector<Polyline2>& pieces, const Vec2& d1, const Vec2& d2) {
    // The opening's middle stands for the opening, so a door with ends on two pieces goes to the
    // piece nearest its centre.
    const Vec2 middle = (d1 + d2) / 2.0;
    int best = -1;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A piece with fewer than two vertices would measure 1e12, so it is skipped.
        if (pieces[i].size() < 2) continue;
        const double d = distancePointToPolyline(middle, pieces[i]);
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

} // namespace draw2d
