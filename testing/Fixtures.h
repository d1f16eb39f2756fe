#pragma once
// Synthetic point clouds built in code, as a scanner sees simple buildings: points scattered at
// random over the surfaces (both faces of every wall, nothing inside a wall), in random order, with
// a little noise across each surface. World coordinates, metres; z up. Each fixture takes a seed, so
// a test gets the same points on every run. Plain point lists: core tests use them directly, GUI
// tests turn them into nodes or files.
#include <Eigen/Core>

#include <random>
#include <vector>

namespace fixtures {

using PointList = std::vector<Eigen::Vector3d>;

// Scatters points over surfaces; the building block of the fixtures below.
class PointScatter {
public:
    explicit PointScatter(unsigned seed = 7) : rng_(seed) {}

    // Uniform noise of +- `amplitude` metres across each surface (default 1 mm).
    void setNoise(double amplitude) { noise_ = amplitude; }

    // A vertical face over the segment (ax, ay)-(bx, by), z in [z0, z1], `density` points per m².
    void addWall(double ax, double ay, double bx, double by, double z0, double z1, double density);
    // The four vertical faces of the rectangle [x0, x1] x [y0, y1].
    void addRectangleFaces(double x0, double y0, double x1, double y1, double z0, double z1, double density);
    // A horizontal surface at height z over [x0, x1] x [y0, y1], leaving out the hole [hx0, hx1] x
    // [hy0, hy1] when it is not empty.
    void addFloor(double x0, double y0, double x1, double y1, double z, double density, double hx0 = 0,
                  double hy0 = 0, double hx1 = 0, double hy1 = 0);
    // The mantle of a vertical cylinder of `radius` around (cx, cy), z in [z0, z1].
    void addCylinder(double cx, double cy, double radius, double z0, double z1, double density);
    // A planar triangle (a gable end, a roof half as two of them).
    void addTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     double density);

    // The points, shuffled.
    PointList take();

private:
    double uniform() { return uniform_(rng_); }
    double noise() { return noise_ * (2.0 * uniform() - 1.0); }

    std::mt19937 rng_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    PointList points_;
    double noise_ = 0.001;
};

// A box room: inner faces on [0, 10] x [0, 6] (by default), walls `wall` thick (outer faces that far
// outside), `height` high, with a floor over the outer rectangle at z = 0.
struct BoxRoom {
    double x0 = 0.0, y0 = 0.0, x1 = 10.0, y1 = 6.0; // inner faces
    double wall = 0.2;
    double height = 3.0;
    double density = 400.0; // points per m²
    bool floor = true;
};
PointList boxRoom(const BoxRoom& room = {}, unsigned seed = 7);

// A column: the mantle of a cylinder of radius 0.3 m around (cx, cy) from z0 to z1.
PointList column(double cx = 5.0, double cy = 3.0, double radius = 0.3, double z0 = 0.0, double z1 = 3.0,
                 double density = 400.0, unsigned seed = 11);

// A gable house on flat ground: the ground at z = 0 over [-5, 15] x [-4, 10] (20 x 14 m) outside the
// footprint; the house footprint [0, 10] x [0, 6], walls 4 m high; two roof halves at 25° meeting in
// the ridge along x at y = 3, z = 4 + 3 tan 25° = 5.399; the gable ends close the triangles.
struct GableHouse {
    double length = 10.0, width = 6.0, wallHeight = 4.0, roofPitchDegrees = 25.0;
    double groundMargin = 5.0; // the ground reaches this far beyond the footprint in x, 4 m in y
    double density = 2000.0;   // points per m²
    double ridgeHeight() const;
};
PointList gableHouse(const GableHouse& house = {}, unsigned seed = 13);

// A floor over [-5, 5] x [-5, 5] at z = 0 with four columns of radius 0.25 m and height 4 m at
// (±3, ±3).
PointList floorWithCylinders(double density = 400.0, unsigned seed = 17);

// A straight wall: both faces of a 0.2 m thick wall along x from (0, 0) to (length, 0), `height`
// high.
PointList straightWall(double length = 10.0, double height = 3.0, double density = 400.0, unsigned seed = 19);

// A copy of `points` with Gaussian noise of standard deviation `sigma` (metres) on every coordinate.
PointList noisyCopy(const PointList& points, double sigma, unsigned seed = 23);

// Points within `halfThickness` of the plane through `point` with `normal` (a slab, as a slice cuts).
PointList slab(const PointList& points, const Eigen::Vector3d& normal, const Eigen::Vector3d& point,
               double halfThickness);

} // namespace fixtures
