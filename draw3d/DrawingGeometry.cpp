/*
 * Implements the drawing tool's plane geometry with Eigen: orthogonal projection onto the drawing
 * plane, circle and half-circle vertices oriented by a plane normal, the drawing-plane square, a
 * pick-line vertex search over raw float triples, a cyclic colour table and strict parsing of
 * decimal node names. Circles are oriented by the local rotationFromZ helper, while the square
 * uses Eigen's FromTwoVectors.
 */
#include "DrawingGeometry.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace draw3d {
namespace {

constexpr double Pi = 3.14159265358979323846;

bool finite(const Eigen::Vector3d& v) {
    return v.allFinite();
}

// The shortest rotation taking +Z onto the unit vector `n`: by acos(n.z) about (0, 0, 1) x n. The
// cosine is clamped, since rounding can push n.z of a normalised vector just past 1; along +Z or -Z
// the axis vanishes and there is no rotation.
Eigen::Matrix3d rotationFromZ(const Eigen::Vector3d& n) {
    // Cross product (0, 0, 1) x n; for n = (1, 0, 0) it is (0, 1, 0) with angle pi/2, which turns
    // +Z onto +X.
    const Eigen::Vector3d axis(-n.y(), n.x(), 0.0);
    const double axisLength = axis.norm();
    // The negated test also sends a NaN length to the identity.
    if (!(axisLength > 0.0)) return Eigen::Matrix3d::Identity();
    const double angle = std::acos(std::clamp(n.z(), -1.0, 1.0));
    return Eigen::AngleAxisd(angle, axis / axisLength).toRotationMatrix();
}

} // namespace

Eigen::Vector3d projectOntoPlane(const Eigen::Vector3d& v, const Eigen::Vector3d& normal,
                                 const Eigen::Vector3d& planePoint) {
    // Example: normal (0, 0, 1), plane point (0, 0, 2), v (1, 1, 5): (v - p) . n = 3, giving (1,
    // 1, 2).
    return v - normal * (v - planePoint).dot(normal);
}

void projectOntoPlane(Polylines& polylines, const Eigen::Vector3d& normal,
                      const Eigen::Vector3d& planePoint) {
    for (Polyline& polyline : polylines)
        for (Eigen::Vector3d& v : polyline)
            v = projectOntoPlane(v, normal, planePoint);
}

Polyline makeCircleVertices(const Eigen::Vector3d& centre, const Eigen::Vector3d& onCircle, int sides,
                            const Eigen::Vector3d& normal) {
    Polyline vertices;
    if (sides < 1 || !finite(centre) || !finite(onCircle) || !finite(normal)) return vertices;
    // The radius is the plain distance, so an onCircle point off the plane still sets the size.
    const double radius = (onCircle - centre).norm();
    const double length = normal.norm();
    const Eigen::Matrix3d rotation =
        length > 0.0 ? rotationFromZ(normal / length) : Eigen::Matrix3d(Eigen::Matrix3d::Identity());
    vertices.reserve(static_cast<std::size_t>(sides));
    for (int i = 0; i < sides; ++i) {
        // Example: sides 4, radius 1, normal +Z give offsets (1, 0, 0), (0, 1, 0), (-1, 0, 0), (0,
        // -1, 0) from the centre.
        const double t = 2.0 * Pi * i / sides;
        vertices.push_back(centre +
                           rotation * Eigen::Vector3d(radius * std::cos(t), radius * std::sin(t), 0.0));
    }
    return vertices;
}

Polyline makeSemicircle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, int sides,
                        const Eigen::Vector3d& normal, bool flip) {
    Polyline vertices;
    if (sides < 1 || !finite(a) || !finite(b) || !finite(normal)) return vertices;
    const Eigen::Vector3d d = b - a;
    const double length = d.norm();
    const Eigen::Vector3d u = length > 0.0 ? Eigen::Vector3d(d / length) : d;
    Eigen::Vector3d w = normal.cross(u);
    const double wLength = w.norm();
    // With equal ends, or a normal parallel to a-b, w stays zero and every vertex lies on the line
    // through a and b.
    if (wLength > 0.0) w /= wLength;
    const Eigen::Vector3d middle = a + d / 2.0;
    const double half = length / 2.0;
    const int steps = std::max(1, sides / 2);
    vertices.reserve(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        // Example: a (0, 0, 0), b (2, 0, 0), normal +Z, sides 4, no flip: steps 2, w (0, 1, 0),
        // vertices (2, 0, 0), (1, 1, 0), (0, 0, 0).
        const double angle = (flip ? -Pi : Pi) * i / steps;
        vertices.push_back(middle + half * std::cos(angle) * u + half * std::sin(angle) * w);
    }
    return vertices;
}

std::vector<Eigen::Vector3d> drawingPlaneCorners(const Eigen::Vector3d& normal, double radius) {
    const double h = 2.0 * radius;
    Eigen::Vector3d u(h, 0.0, 0.0);
    Eigen::Vector3d v(0.0, h, 0.0);
    const double length = normal.norm();
    if (normal.allFinite() && length > 1e-6) {
        const Eigen::Quaterniond q =
            Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), normal / length);
        u = q * u;
        v = q * v;
    }
    return {-u - v, u - v, u + v, -u + v};
}

std::optional<VertexHit> nearestVertexToLine(const float* xyz, std::size_t count,
                                             const Eigen::Vector3f& start, const Eigen::Vector3f& end,
                                             float tolerance) {
    const Eigen::Vector3f direction = end - start;
    const float lengthSquared = direction.squaredNorm();
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared) || !xyz || !(tolerance >= 0.0f)) return {};
    // Compared as |(v - start) x direction|^2 against tolerance^2 * |direction|^2: no root per vertex.
    const float limit = tolerance * tolerance * lengthSquared;
    // Starting best at the limit makes it the acceptance bound too; the equality branch lets the
    // first vertex lying exactly on the bound count.
    float best = limit;
    std::size_t bestIndex = count;
    const float dx = direction.x(), dy = direction.y(), dz = direction.z();
    const float sx = start.x(), sy = start.y(), sz = start.z();
    for (std::size_t i = 0; i < count; ++i) {
        // The line is unbounded: vertices beyond either end are measured by their perpendicular
        // distance as well.
        const float px = xyz[3 * i] - sx, py = xyz[3 * i + 1] - sy, pz = xyz[3 * i + 2] - sz;
        const float cx = py * dz - pz * dy, cy = pz * dx - px * dz, cz = px * dy - py * dx;
        const float d = cx * cx + cy * cy + cz * cz;
        // A NaN never compares true, so non-finite vertices drop out here.
        if (d < best || (d == best && bestIndex == count)) {
            best = d;
            bestIndex = i;
        }
    }
    if (bestIndex == count) return {};
    // Example: start (0, 0, 0), end (2, 0, 0), tolerance 1, vertex (5, 1, 0): the squared cross
    // length 4 equals the limit 4, so it is returned with distance sqrt(4 / 4) = 1.
    return VertexHit{bestIndex, std::sqrt(best / lengthSquared)};
}

Eigen::Vector4f lineColour(std::size_t index) {
    static const Eigen::Vector4f colours[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                               {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    // Index 7 gives 7 % 6 = 1, green.
    return colours[index % 6];
}

std::optional<std::size_t> parseIndexName(const std::string& name, std::size_t count) {
    // At most 18 digits keeps the value below 10^18; "07" fails the leading-zero test, and "12"
    // with count 10 fails the range test.
    if (name.empty() || name.size() > 18) return {};
    if (name.size() > 1 && name[0] == '0') return {};
    std::size_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value >= count) return {};
    return value;
}

} // namespace draw3d
