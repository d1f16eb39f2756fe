/*
 * Builds the synthetic clouds declared in Fixtures.h. PointScatter draws every number from one
 * seeded std::mt19937, so the sequence and count of draws fixes every coordinate. Each surface
 * method turns an area or length times a density into a point count, places that many uniform
 * points on the surface and hands each to put. take then moves the list out, shuffled with the
 * same generator. The scene functions combine surfaces under fixed seeds; noisyCopy and slab
 * rework finished lists.
 */
#include "testing/Fixtures.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace fixtures {

int pointCount(double amount) {
    // The negated comparison sends NaN as well as zero and negative amounts to 0; positive amounts
    // are truncated, so 2.9 gives 2.
    if (!(amount > 0.0)) return 0;
    return static_cast<int>(amount);
}

void PointScatter::addWall(double ax, double ay, double bx, double by, double z0, double z1, double density) {
    // The count is face area times density: a 10 m face 3 m high at 400 per m² gives 12000 points.
    addWallPoints(ax, ay, bx, by, z0, z1, pointCount(std::hypot(bx - ax, by - ay) * (z1 - z0) * density));
}

void PointScatter::addWallPoints(double ax, double ay, double bx, double by, double z0, double z1, int n) {
    const double length = std::hypot(bx - ax, by - ay);
    // A zero-length segment has no normal and returns before any draw, so later points are
    // unaffected.
    if (length <= 0.0) return;
    // (nx, ny) is the unit plan normal, the segment direction turned a quarter anticlockwise; e
    // moves each point along it across the face.
    const double nx = -(by - ay) / length, ny = (bx - ax) / length;
    for (int i = 0; i < n; ++i) {
        const double t = uniform();
        double z, e;
        // Both branches draw the same three numbers after t, only in another sequence; switching
        // orders changes every later point of the scatter.
        if (order_ == DrawOrder::Standard) {
            z = z0 + (z1 - z0) * uniform();
            e = across();
        } else {
            e = across();
            z = z0 + (z1 - z0) * uniform();
        }
        put({ax + t * (bx - ax) + e * nx, ay + t * (by - ay) + e * ny, z});
    }
}

void PointScatter::addRectangleFaces(double x0, double y0, double x1, double y1, double z0, double z1,
                                     double density) {
    // Each of the four faces rounds its own count down separately.
    addWall(x0, y0, x1, y0, z0, z1, density);
    addWall(x1, y0, x1, y1, z0, z1, density);
    addWall(x1, y1, x0, y1, z0, z1, density);
    addWall(x0, y1, x0, y0, z0, z1, density);
}

void PointScatter::addFloor(double x0, double y0, double x1, double y1, double z, double density, double hx0,
                            double hy0, double hx1, double hy1) {
    // The default zero bounds give an empty hole, so the whole rectangle is covered.
    const bool hole = hx1 > hx0 && hy1 > hy0;
    // The count is taken over the full rectangle, hole included; points falling in the hole are
    // drawn and then dropped, so the draws and the points after them do not depend on the hole.
    const int n = pointCount((x1 - x0) * (y1 - y0) * density);
    for (int i = 0; i < n; ++i) {
        double x, y, e;
        if (order_ == DrawOrder::Standard) {
            x = x0 + (x1 - x0) * uniform();
            y = y0 + (y1 - y0) * uniform();
            e = across();
        } else {
            e = across();
            y = y0 + (y1 - y0) * uniform();
            x = x0 + (x1 - x0) * uniform();
        }
        // Strict bounds keep points lying exactly on the hole's edge.
        if (hole && x > hx0 && x < hx1 && y > hy0 && y < hy1) continue;
        put({x, y, z + e});
    }
}

void PointScatter::addCylinder(double cx, double cy, double radius, double z0, double z1, double density) {
    addCylinderPoints(cx, cy, radius, z0, z1, pointCount(2.0 * M_PI * radius * (z1 - z0) * density));
}

void PointScatter::addCylinderPoints(double cx, double cy, double radius, double z0, double z1, int n) {
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * uniform();
        // Here the noise across the surface is radial, widening or narrowing the mantle.
        const double r = radius + across();
        const double z = z0 + (z1 - z0) * uniform();
        put({cx + r * std::cos(a), cy + r * std::sin(a), z});
    }
}

void PointScatter::addTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                               double density) {
    // The cross product's length is twice the triangle's area; a degenerate triangle returns
    // without drawing.
    const Eigen::Vector3d cross = (b - a).cross(c - a);
    const double area = 0.5 * cross.norm();
    if (area <= 0.0) return;
    const Eigen::Vector3d normal = cross.normalized();
    const int n = pointCount(area * density);
    for (int i = 0; i < n; ++i) {
        double u = uniform(), v = uniform();
        // Folding (u, v) across u + v = 1 maps the unit square onto the triangle uniformly: u =
        // 0.8, v = 0.6 becomes 0.2, 0.4.
        if (u + v > 1.0) {
            u = 1.0 - u;
            v = 1.0 - v;
        }
        put(a + u * (b - a) + v * (c - a) + across() * normal);
    }
}

void PointScatter::addPatch(const Eigen::Vector3d& origin, const Eigen::Vector3d& u, const Eigen::Vector3d& v,
                            double density, const std::function<bool(const Eigen::Vector3d&)>& keep) {
    // The components of u × v; its length is the parallelogram's area.
    const double cx = u.y() * v.z() - u.z() * v.y(), cy = u.z() * v.x() - u.x() * v.z(),
                 cz = u.x() * v.y() - u.y() * v.x();
    const int n = pointCount(std::sqrt(cx * cx + cy * cy + cz * cz) * density);
    const Eigen::Vector3d normal = Eigen::Vector3d(cx, cy, cz).normalized();
    for (int i = 0; i < n; ++i) {
        const double s = uniform();
        const double t = uniform();
        const Eigen::Vector3d p = origin + s * u + t * v;
        // A rejected point skips its across() draw, so rejections shift the draws of later points.
        if (keep && !keep(p)) continue;
        put(p + across() * normal);
    }
}

void PointScatter::put(const Eigen::Vector3d& p) {
    if (!isotropic_) {
        points_.push_back(p);
        return;
    }
    // The three draws come after the point's position draws, in x, y, z order.
    const double nx = noise();
    const double ny = noise();
    const double nz = noise();
    points_.emplace_back(p.x() + nx, p.y() + ny, p.z() + nz);
}

PointList PointScatter::take(bool shuffled) {
    // The shuffle uses the same generator, so it depends on every earlier draw; the swap leaves
    // the scatter empty and reusable.
    if (shuffled) std::shuffle(points_.begin(), points_.end(), rng_);
    PointList out;
    out.swap(points_);
    return out;
}

double distanceToRectangle(const Rectangle& r, double x, double y) {
    const bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
    // Inside, the distance to the nearest edge: (2, 5) in [0, 10] x [0, 6] gives min(2, 8, 5, 1) =
    // 1.
    if (inside) return std::min({x - r.x0, r.x1 - x, y - r.y0, r.y1 - y});
    // Outside, the clamped offsets: (13, 10) gives dx = 3, dy = 4, distance 5.
    const double dx = std::max({r.x0 - x, 0.0, x - r.x1});
    const double dy = std::max({r.y0 - y, 0.0, y - r.y1});
    return std::hypot(dx, dy);
}

PointList room(const Room& room) {
    PointScatter scatter(room.seed, room.drawOrder);
    scatter.setNoise(room.noise, room.gaussianNoise);
    const double z0 = room.z0, z1 = room.z1;
    auto faces = [&](const Rectangle& r) {
        // Without pointsPerMetre the walls use density per m²; with it each face gets length times
        // pointsPerMetre, whatever the band's height.
        if (room.pointsPerMetre <= 0.0) {
            scatter.addRectangleFaces(r.x0, r.y0, r.x1, r.y1, z0, z1, room.density);
            return;
        }
        // The first corner is repeated so the loop walks four closed edges.
        const double corners[5][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}};
        for (int i = 0; i < 4; ++i) {
            const double ax = corners[i][0], ay = corners[i][1], bx = corners[i + 1][0],
                         by = corners[i + 1][1];
            // A 10 m face at 1000 points per metre gets 10000 points.
            scatter.addWallPoints(ax, ay, bx, by, z0, z1,
                                  pointCount(std::hypot(bx - ax, by - ay) * room.pointsPerMetre));
        }
    };
    faces(room.inner);
    faces(room.outer());
    // The floor only appears when the height band contains z = 0.
    if (room.floorDensity > 0.0 && z0 <= 0.0 && z1 >= 0.0) {
        const Rectangle f = room.floorUnderWalls ? room.outer() : room.inner;
        scatter.addFloor(f.x0, f.y0, f.x1, f.y1, 0.0, room.floorDensity);
    }
    if (room.columnRadius > 0.0) {
        const double cx = room.centreX(), cy = room.centreY(), r = room.columnRadius;
        if (room.pointsPerMetre > 0.0)
            scatter.addCylinderPoints(cx, cy, r, z0, z1, pointCount(2.0 * M_PI * r * room.pointsPerMetre));
        else
            scatter.addCylinder(cx, cy, r, z0, z1, room.density);
    }
    return scatter.take(room.shuffled);
}

// The inner rectangle, wall thickness and density keep the Room defaults; the floor gets
// pointsPerMetre points per m².
Room roomSlab(double z0, double z1, double pointsPerMetre) {
    Room slab;
    slab.z0 = z0;
    slab.z1 = z1;
    slab.pointsPerMetre = pointsPerMetre;
    slab.floorDensity = pointsPerMetre;
    slab.floorUnderWalls = false;
    slab.noise = 0.005;
    slab.gaussianNoise = true;
    slab.seed = 11;
    slab.drawOrder = DrawOrder::NoiseFirst;
    return slab;
}

std::vector<Eigen::Vector3f> localPoints(const PointList& points, const Eigen::Vector3d& offset) {
    std::vector<Eigen::Vector3f> local;
    local.reserve(points.size());
    for (const Eigen::Vector3d& p : points)
        local.push_back((p - offset).cast<float>());
    return local;
}

PointList column(double cx, double cy, double radius, double z0, double z1, double density, unsigned seed) {
    PointScatter scatter(seed);
    scatter.addCylinder(cx, cy, radius, z0, z1, density);
    return scatter.take();
}

double GableHouse::ridgeHeight() const {
    // With the defaults, 4 + 3 tan 25° ≈ 5.399.
    return wallHeight + 0.5 * width * std::tan(roofPitchDegrees * M_PI / 180.0);
}

PointList gableHouse(const GableHouse& house, unsigned seed) {
    PointScatter scatter(seed);
    const double L = house.length, W = house.width, H = house.wallHeight, R = house.ridgeHeight();
    const double d = house.density;
    // The ground's y reach of 4 m is fixed; the footprint [0, L] x [0, W] is the hole.
    scatter.addFloor(-house.groundMargin, -4.0, L + house.groundMargin, W + 4.0, 0.0, d, 0.0, 0.0, L, W);
    scatter.addRectangleFaces(0.0, 0.0, L, W, 0.0, H, d);
    // Gable ends (x = 0 and x = L) above the walls.
    for (double x : {0.0, L})
        scatter.addTriangle({x, 0.0, H}, {x, W, H}, {x, 0.5 * W, R}, d);
    // Roof halves: south (y from 0 up to the ridge) and north.
    const Eigen::Vector3d s0(0.0, 0.0, H), s1(L, 0.0, H), r0(0.0, 0.5 * W, R), r1(L, 0.5 * W, R);
    const Eigen::Vector3d n0(0.0, W, H), n1(L, W, H);
    // Each roof half is two triangles sharing the diagonal to r1.
    scatter.addTriangle(s0, s1, r1, d);
    scatter.addTriangle(s0, r1, r0, d);
    scatter.addTriangle(n0, r0, r1, d);
    scatter.addTriangle(n0, r1, n1, d);
    return scatter.take();
}

PointList floorWithCylinders(double density, unsigned seed) {
    PointScatter scatter(seed);
    scatter.addFloor(-5.0, -5.0, 5.0, 5.0, 0.0, density);
    for (double x : {-3.0, 3.0})
        for (double y : {-3.0, 3.0})
            scatter.addCylinder(x, y, 0.25, 0.0, 4.0, density);
    return scatter.take();
}

PointList straightWall(double length, double height, double density, unsigned seed) {
    PointScatter scatter(seed);
    // The two faces lie 0.1 m either side of y = 0, the second traced back from x = length to x =
    // 0.
    scatter.addWall(0.0, -0.1, length, -0.1, 0.0, height, density);
    scatter.addWall(length, 0.1, 0.0, 0.1, 0.0, height, density);
    return scatter.take();
}

PointList noisyCopy(const PointList& points, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    PointList out;
    out.reserve(points.size());
    for (const Eigen::Vector3d& p : points)
        out.emplace_back(p.x() + gauss(rng), p.y() + gauss(rng), p.z() + gauss(rng));
    return out;
}

PointList slab(const PointList& points, const Eigen::Vector3d& normal, const Eigen::Vector3d& point,
               double halfThickness) {
    // Normalising makes halfThickness a distance in metres; points exactly at that distance are
    // kept.
    const Eigen::Vector3d n = normal.normalized();
    PointList out;
    for (const Eigen::Vector3d& p : points)
        if (std::abs(n.dot(p - point)) <= halfThickness) out.push_back(p);
    return out;
}

} // namespace fixtures
