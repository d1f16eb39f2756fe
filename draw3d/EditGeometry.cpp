/*
 * Turns picks and slice points into drawing geometry and edits polylines. The trace passes data
 * one way: collectSlabPoints keeps cloud points near the plane through two picks and the normal,
 * slabOnDrawingPlane moves them into world coordinates on the drawing plane, and chainTracedPoints
 * reduces them to one segment. The rubber-band edits share editCovered, which marks each line's
 * vertices with a read-only BandSelection, copies uncovered lines and hands covered ones to a
 * per-edit lambda. Door and window builders derive a wall direction and a perpendicular side, and
 * reject non-finite input before building anything.
 */
#include "EditGeometry.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace draw3d {
namespace {

// A quarter turn in radians; the door arc sweeps its angle from this down to zero.
constexpr double HalfPi = 1.57079632679489661923;

bool allFinite(std::initializer_list<const Eigen::Vector3d*> vectors) {
    for (const Eigen::Vector3d* v : vectors)
        if (!v->allFinite()) return false;
    return true;
}

// A zero vector stays zero instead of dividing by zero, so equal picks give a collapsed symbol,
// not NaN; (3, 4, 0) becomes (0.6, 0.8, 0).
Eigen::Vector3d normalisedOrSame(const Eigen::Vector3d& v) {
    const double length = v.norm();
    return length > 0.0 ? Eigen::Vector3d(v / length) : v;
}

// The wall direction u (unit, or zero for equal ends) and the side p (unit, perpendicular to u in
// the plane) of a door from `a` towards `b`.
void doorFrame(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal, bool flip,
               Eigen::Vector3d& u, Eigen::Vector3d& p) {
    u = normalisedOrSame(b - a);
    // Example: a = (0,0,0), b = (2,0,0), normal = (0,0,1) give u = (1,0,0) and p = u x normal =
    // (0,-1,0), or (0,1,0) with flip.
    p = u.cross(normal);
    if (flip) p = -p;
    p = normalisedOrSame(p);
}

// Exact only for a unit normal; a longer one leaves part of the normal component in the result.
Eigen::Vector3d alongPlane(const Eigen::Vector3d& v, const Eigen::Vector3d& normal) {
    return v - normal * v.dot(normal);
}

} // namespace

// ---- tracing ----

std::optional<Eigen::Vector3f> slabDirection(const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                             const Eigen::Vector3d& normal) {
    // Example: a = (0,0,0), b = (1,0,0), normal = (0,0,1) give m = (0,-1,0) of length 1.
    const Eigen::Vector3f along = (b - a).cast<float>();
    const Eigen::Vector3f n = normal.cast<float>();
    const Eigen::Vector3f m = along.cross(n);
    const float length = m.norm();
    // Below a micrometre of in-plane separation (for a unit normal) the direction is rounding noise.
    const float minimum = 1e-6f * n.norm();
    // !(minimum > 0) rejects a zero and a NaN normal alike; the negated form also fails a NaN
    // length.
    if (!std::isfinite(length) || !(minimum > 0.0f) || !(length > minimum)) return {};
    return Eigen::Vector3f(m / length);
}

slicing::SliceCloud collectSlabPoints(const slicing::SliceCloud& cloud, const Eigen::Vector3d& a,
                                      const Eigen::Vector3d& b, const Eigen::Vector3d& normal, bool project,
                                      float tolerance) {
    slicing::SliceCloud slab;
    slab.offset = cloud.offset;
    const std::optional<Eigen::Vector3f> direction = slabDirection(a, b, normal);
    if (!direction) return slab;
    const Eigen::Vector3f m = *direction;
    const Eigen::Vector3f origin = a.cast<float>();
    for (const Eigen::Vector3f& p : cloud.points) {
        // Signed distance from the plane: with m = (0,-1,0) and tolerance 0.05 the point (3, 0.02,
        // 1) gives -0.02, is kept, and with project lands on (3, 0, 1).
        const float across = (p - origin).dot(m);
        if (!(std::abs(across) < tolerance)) continue; // NaN points drop out here
        slab.points.push_back(project ? Eigen::Vector3f(p - m * across) : p);
    }
    return slab;
}

std::vector<Eigen::Vector3f> slabOnDrawingPlane(const slicing::SliceCloud& slab,
                                                const Eigen::Vector3d& planeNormal,
                                                const Eigen::Vector3d& planePoint) {
    std::vector<Eigen::Vector3f> out;
    out.reserve(slab.points.size());
    const Eigen::Vector3f offset = slab.offset.cast<float>();
    const Eigen::Vector3f origin = planePoint.cast<float>();
    for (const Eigen::Vector3f& p : slab.points) {
        const Eigen::Vector3f v = p + offset;
        // Subtracting planeNormal * d lands on the plane only when planeNormal has unit length.
        const double d = (v - origin).cast<double>().dot(planeNormal);
        out.push_back((v.cast<double>() - planeNormal * d).cast<float>());
    }
    return out;
}

Polyline chainTracedPoints(const std::vector<Eigen::Vector3f>& points, const Eigen::Vector3d& click,
                           double gap) {
    if (points.empty()) return {};
    const Eigen::Vector3f target = click.cast<float>();
    // Strict comparisons keep the first of equally near points as C and the first of equally far
    // points as E; if all points coincide, E stays C and every distance is zero.
    std::size_t nearest = 0;
    float best = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float d = (points[i] - target).norm();
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const Eigen::Vector3f c = points[nearest];
    std::size_t farthest = nearest;
    float far = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float d = (points[i] - c).norm();
        if (d > far) {
            far = d;
            farthest = i;
        }
    }
    const Eigen::Vector3f e = points[farthest];

    struct Record {
        Eigen::Vector3d point;
        float distance;
    };
    std::vector<Record> records;
    records.reserve(points.size());
    for (const Eigen::Vector3f& p : points)
        records.push_back({p.cast<double>(), (p - e).norm()});
    // std::sort is not stable, so points at equal distance from E may come out in any order.
    std::sort(records.begin(), records.end(),
              [](const Record& x, const Record& y) { return x.distance < y.distance; });

    const Eigen::Vector3d cd = c.cast<double>();
    // runStart tracks the latest step larger than gap, so by the time C is reached it marks the
    // start of C's run.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0 &&
            static_cast<double>(records[i].distance) - static_cast<double>(records[i - 1].distance) > gap)
            runStart = i;
        // Exact comparison works because C's record holds the same float point widened to double;
        // a duplicate of C matches too.
        if (records[i].point != cd) continue;
        // Example, gap 0.5: points at x = 0, 0.2, 0.4, 1.5, 1.6 and a click near 1.6 give C = 1.6,
        // E = 0; the step of 1.1 starts a run at 1.5, so the result is [1.5, 1.6].
        std::size_t runEnd = i;
        while (runEnd + 1 < records.size() && !(static_cast<double>(records[runEnd + 1].distance) -
                                                    static_cast<double>(records[runEnd].distance) >
                                                gap))
            ++runEnd;
        return {records[runStart].point, records[runEnd].point};
    }
    // C is one of the points, so some run holds it; a NaN distance can still break the order.
    return {cd, cd};
}

// ---- line editing ----

std::int32_t nearestVertexIndex(const Polyline& polyline, const Eigen::Vector3d& point) {
    std::int32_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    // A NaN distance never compares less, so a non-finite vertex is never chosen; with no finite
    // vertex the answer stays 0.
    for (std::size_t i = 0; i < polyline.size(); ++i) {
        const double d = (polyline[i] - point).norm();
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

std::int32_t matchingVertex(const Polyline& polyline, const Eigen::Vector3d& point, std::size_t first,
                            std::size_t last, double tolerance) {
    // Checking both last and the size lets callers pass any large last; first > last gives -1.
    for (std::size_t i = first; i <= last && i < polyline.size(); ++i)
        if ((polyline[i] - point).norm() < tolerance) return static_cast<std::int32_t>(i);
    return -1;
}

// ---- rubber band ----

BandRect BandRect::spanning(float x1, float y1, float x2, float y2) {
    // Example: corners (10, 40) and (5, 20) give x 5 .. 10 and y 20 .. 40.
    return {std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
}

BandSelection::BandSelection(const BandRect& rect, const Eigen::Matrix4d& viewProjectionWindow)
    : minX(rect.minX), maxX(rect.maxX), minY(rect.minY), maxY(rect.maxY), matrix(viewProjectionWindow) {}

// Example: with the identity matrix w is 1 and x, y are the vertex's own, so (5, 7, 0) is inside a
// 0 .. 10 by 0 .. 10 rectangle.
bool BandSelection::inside(const Eigen::Vector3d& v) const {
    // Row vector times matrix: column j of the matrix gives coordinate j.
    const double w = v.x() * matrix(0, 3) + v.y() * matrix(1, 3) + v.z() * matrix(2, 3) + matrix(3, 3);
    const double x = (v.x() * matrix(0, 0) + v.y() * matrix(1, 0) + v.z() * matrix(2, 0) + matrix(3, 0)) / w;
    const double y = (v.x() * matrix(0, 1) + v.y() * matrix(1, 1) + v.z() * matrix(2, 1) + matrix(3, 1)) / w;
    // NaN (w = 0 at the eye plane, a non-finite vertex) fails every comparison: outside.
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

namespace {

// Marks which vertices of `line` are inside, in `flags` (reused from line to line); returns how many.
std::size_t markInside(const Polyline& line, const BandSelection& band, std::vector<char>& flags) {
    // resize keeps old contents, but every slot below line.size() is overwritten here, so stale
    // flags from an earlier line are never read.
    flags.resize(line.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        flags[i] = band.inside(line[i]) ? 1 : 0;
        count += static_cast<std::size_t>(flags[i]);
    }
    return count;
}

// Lines without a vertex inside go to the result as they are; for the others
// edit(line, insideFlags, insideCount, result) decides.
template <class Edit> Polylines editCovered(const Polylines& lines, const BandSelection& band, Edit edit) {
    Polylines result;
    result.reserve(lines.size());
    std::vector<char> inside;
    for (const Polyline& line : lines) {
        const std::size_t count = markInside(line, band, inside);
        if (count == 0)
            result.push_back(line);
        else
            edit(line, inside, count, result);
    }
    return result;
}

} // namespace

Polylines bandDeleteLines(const Polylines& lines, const BandSelection& band) {
    Polylines result = editCovered(
        lines, band, [](const Polyline& line, const std::vector<char>& inside, std::size_t, Polylines& out) {
            // Each outside run becomes a line of its own, allocated once at its size.
            std::size_t i = 0;
            while (i < line.size()) {
                if (inside[i]) {
                    ++i;
                    continue;
                }
                // Example: flags 0 0 1 0 1 1 0 0 give runs 0 .. 1, 3 and 6 .. 7; the one-vertex
                // run 3 is erased below.
                std::size_t end = i;
                while (end < line.size() && !inside[end])
                    ++end;
                out.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(i),
                                 line.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
            }
        });
    // This filter covers the whole result, so it also drops uncovered lines copied unchanged with
    // fewer than 2 vertices.
    result.erase(std::remove_if(result.begin(), result.end(), [](const Polyline& l) { return l.size() < 2; }),
                 result.end());
    return result;
}

Polylines bandSimplifyLines(const Polylines& lines, const BandSelection& band) {
    return editCovered(
        lines, band,
        [](const Polyline& line, const std::vector<char>& inside, std::size_t count, Polylines& out) {
            // A covered line left with fewer than 2 outside vertices disappears whole. Example: 5
            // vertices with 1 and 2 inside keep 0, 3, 4 as one line joined across the gap.
            if (line.size() - count < 2) return;
            Polyline kept;
            kept.reserve(line.size() - count);
            for (std::size_t i = 0; i < line.size(); ++i)
                if (!inside[i]) kept.push_back(line[i]);
            out.push_back(std::move(kept));
        });
}

Polyline smoothRun(const Polyline& line, std::size_t first, std::size_t last, int window) {
    if (first > last || last >= line.size()) return {};
    Polyline out(line.begin() + static_cast<std::ptrdiff_t>(first),
                 line.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(out.size());
    if (length < 3) return out;
    // Window 2 or 3 gives h = 1, window 4 gives 2; zero or negative gives 0, where each average is
    // the vertex itself.
    const std::ptrdiff_t h = std::max(0, window / 2);
    for (std::ptrdiff_t i = 1; i + 1 < length; ++i) {
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        int n = 0;
        // Sums read line, not out, so averages use unsmoothed positions; the window is clipped at
        // the stretch's ends and j = 0 always counts, so n is at least 1. Window 3 turns y = 0, 3,
        // 0, 3 into 0, 1, 2, 3.
        for (std::ptrdiff_t j = -h; j <= h; ++j) {
            if (i + j < 0 || i + j >= length) continue;
            sum += line[first + static_cast<std::size_t>(i + j)];
            ++n;
        }
        out[static_cast<std::size_t>(i)] = sum / n;
    }
    return out;
}

Polylines bandSmoothLines(const Polylines& lines, const BandSelection& band, int window) {
    return editCovered(
        lines, band,
        [window](const Polyline& line, const std::vector<char>& inside, std::size_t count, Polylines& out) {
            if (count == line.size()) {
                out.push_back(smoothRun(line, 0, line.size() - 1, window));
                return;
            }
            Polyline smoothed;
            smoothed.reserve(line.size());
            std::size_t i = 0;
            while (i < line.size()) {
                if (!inside[i]) {
                    smoothed.push_back(line[i++]);
                    continue;
                }
                // Each maximal inside run is smoothed alone with its first and last inside
                // vertices kept, so runs of 1 or 2 inside vertices come out unchanged.
                std::size_t end = i;
                while (end + 1 < line.size() && inside[end + 1])
                    ++end;
                const Polyline run = smoothRun(line, i, end, window);
                smoothed.insert(smoothed.end(), run.begin(), run.end());
                i = end + 1;
            }
            if (smoothed.size() >= 2) out.push_back(std::move(smoothed));
        });
}

Polylines bandKeptCircles(const Polylines& circles, const BandSelection& band) {
    Polylines result;
    // An empty loop has no inside vertex and is kept.
    for (const Polyline& circle : circles)
        if (std::none_of(circle.begin(), circle.end(),
                         [&band](const Eigen::Vector3d& v) { return band.inside(v); }))
            result.push_back(circle);
    return result;
}

// ---- doors and windows ----

Polyline makeDoorLeaf(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                      double thickness, bool flip) {
    if (!allFinite({&a, &b, &normal}) || !std::isfinite(thickness)) return {};
    Eigen::Vector3d u, p;
    doorFrame(a, b, normal, flip, u, p);
    // Width is the full |b - a|, not its in-plane part. Continuing the doorFrame example with
    // thickness 0.05: (0,0,0), (0,-2,0), (0.05,-2,0), (0.05,0,0), (0,0,0).
    const double width = (b - a).norm();
    return {a, a + width * p, a + width * p + thickness * u, a + thickness * u, a};
}

Polyline makeDoorArc(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                     int sides, bool flip) {
    if (!allFinite({&a, &b, &normal})) return {};
    Eigen::Vector3d u, p;
    doorFrame(a, b, normal, flip, u, p);
    const double radius = (b - a).norm();
    // Fewer than four sides would give no step at all, and a division of zero by zero.
    const int steps = std::max(1, sides / 4);
    Polyline arc;
    arc.reserve(static_cast<std::size_t>(steps) + 1);
    // theta falls from a quarter turn to zero, so the arc starts at a + radius p, the leaf's far
    // end, and ends at a + radius u, which is b. Sides 16 give 4 steps of 22.5 degrees and 5
    // points.
    for (int i = 0; i <= steps; ++i) {
        const double theta = HalfPi - HalfPi * i / steps;
        arc.push_back(a + radius * std::cos(theta) * u + radius * std::sin(theta) * p);
    }
    return arc;
}

Polylines makeSingleDoor(const Eigen::Vector3d& hinge, const Eigen::Vector3d& end,
                         const Eigen::Vector3d& normal, double thickness, int sides, bool flip) {
    Polyline leaf = makeDoorLeaf(hinge, end, normal, thickness, flip);
    Polyline arc = makeDoorArc(hinge, end, normal, sides, flip);
    // If either part is empty the door is dropped whole, never drawn half.
    if (leaf.empty() || arc.empty()) return {};
    return {std::move(leaf), std::move(arc)};
}

Polylines makeDoubleDoor(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& normal,
                         double thickness, int sides, bool flip) {
    const Eigen::Vector3d middle = (a + b) / 2.0;
    Polylines first = makeSingleDoor(a, middle, normal, thickness, sides, flip);
    // The second door runs from b towards the middle, which reverses its direction and side;
    // flipping again puts both leaves on the same side.
    Polylines second = makeSingleDoor(b, middle, normal, thickness, sides, !flip);
    if (first.empty() || second.empty()) return {};
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Polyline makeWindowRect(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                        const Eigen::Vector3d& normal) {
    if (!allFinite({&a, &b, &c, &normal})) return {};
    // Only the direction is projected into the plane; the corners use a and b as given and the
    // depth is the full |c - b|.
    const Eigen::Vector3d u = normalisedOrSame(alongPlane(b - a, normal));
    const double depth = (c - b).norm();
    Eigen::Vector3d p = normalisedOrSame(u.cross(normal));
    // The side points towards c's in-plane offset; with c on the wall line the dot is zero and u x
    // normal stays. Example: a = (0,0,0), b = (1,0,0), c = (1,0.3,0), normal = (0,0,1) give p =
    // (0,1,0) and outline (0,0,0), (1,0,0), (1,0.3,0), (0,0.3,0), (0,0,0).
    if (alongPlane(c - b, normal).dot(p) < 0.0) p = -p;
    return {a, b, b + depth * p, a + depth * p, a};
}

Polylines makeWindow(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     const Eigen::Vector3d& normal) {
    Polyline outline = makeWindowRect(a, b, c, normal);
    if (outline.empty()) return {};
    // outline[2] - outline[1] is depth times p; in that example third is (0, 0.1, 0), so the inner
    // lines run from (1, 0.1, 0) to (0, 0.1, 0) and from (1, 0.2, 0) to (0, 0.2, 0).
    const Eigen::Vector3d third = (outline[2] - outline[1]) / 3.0;
    Polyline first{outline[1] + third, outline[0] + third};
    Polyline second{outline[1] + 2.0 * third, outline[0] + 2.0 * third};
    return {std::move(outline), std::move(first), std::move(second)};
}

} // namespace draw3d
