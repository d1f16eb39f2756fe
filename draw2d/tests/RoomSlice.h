#pragma once
// Synthetic horizontal slabs through a room, as a scanner sees it: both faces of four walls and,
// optionally, the floor, with a little noise across each surface. Local frame points plus an offset.
#include <Eigen/Core>

#include <cmath>
#include <random>
#include <vector>

namespace roomslice {

struct Options {
    double width = 10.0, depth = 6.0, wall = 0.2; // inner extent and wall thickness, metres
    double z0 = 0.0, z1 = 0.2;                    // slab
    bool floor = true;                            // floor at z = 0 when the slab holds it
    double wallDensity = 1000.0;                  // points per metre of face length
    double floorDensity = 1000.0;                 // points per square metre
    double sigma = 0.005;                         // noise, metres
    unsigned seed = 11;
};

inline std::vector<Eigen::Vector3f> room(const Options& o) {
    std::mt19937 rng(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, o.sigma);
    std::vector<Eigen::Vector3f> points;
    auto face = [&](double ax, double ay, double bx, double by) {
        const double length = std::hypot(bx - ax, by - ay);
        const double nx = -(by - ay) / length, ny = (bx - ax) / length;
        const int n = int(length * o.wallDensity);
        for (int i = 0; i < n; ++i) {
            const double t = u(rng), e = noise(rng);
            points.emplace_back(float(ax + t * (bx - ax) + e * nx), float(ay + t * (by - ay) + e * ny),
                                float(o.z0 + (o.z1 - o.z0) * u(rng)));
        }
    };
    auto ring = [&](double x0, double y0, double x1, double y1) {
        face(x0, y0, x1, y0);
        face(x1, y0, x1, y1);
        face(x1, y1, x0, y1);
        face(x0, y1, x0, y0);
    };
    ring(0.0, 0.0, o.width, o.depth);
    ring(-o.wall, -o.wall, o.width + o.wall, o.depth + o.wall);
    if (o.floor && o.z0 <= 0.0 && o.z1 >= 0.0) {
        const int n = int(o.width * o.depth * o.floorDensity);
        for (int i = 0; i < n; ++i)
            points.emplace_back(float(o.width * u(rng)), float(o.depth * u(rng)), float(noise(rng)));
    }
    std::shuffle(points.begin(), points.end(), rng);
    return points;
}

} // namespace roomslice
