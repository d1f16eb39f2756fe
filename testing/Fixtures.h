#pragma once
// Synthetic point clouds built in code, as a scanner sees simple buildings: points scattered at
// random over the surfaces (both faces of every wall, nothing inside a wall), in random order, with
// a little noise across each surface. World coordinates, metres; z up. Each fixture takes a seed, so
// a test gets the same points on every run. Plain point lists: core tests use them directly, GUI
// tests turn them into nodes or files.
#include <Eigen/Core>

#include <functional>
#include <random>
#include <vector>

namespace fixtures {

using PointList = std::vector<Eigen::Vector3d>;

// The order a point draws its random numbers in. Both orders give the same distribution; a
// fixture keeps the order that the figures of its tests were tuned on, so its points stay the same.
enum class DrawOrder {
    Standard,  // wall: along, height, across; floor: x, y, noise
    NoiseFirst // wall: along, across, height; floor: noise, y, x
};

// Scatters points over surfaces; the building block of the fixtures below.
class PointScatter {
public:
    explicit PointScatter(unsigned seed = 7, DrawOrder order = DrawOrder::Standard)
        : rng_(seed), order_(order) {}

    // Uniform noise of +- `amplitude` metres across each surface (default 1 mm), or Gaussian noise
    // of standard deviation `amplitude`.
    void setNoise(double amplitude, bool gaussian = false) {
        noise_ = amplitude;
        gaussian_ = gaussian;
        isotropic_ = false;
    }
    // Gaussian noise of standard deviation `sigma` on each coordinate of every point, drawn after
    // its place on the surface (in place of the noise across the surface).
    void setIsotropicNoise(double sigma) {
        noise_ = sigma;
        gaussian_ = true;
        isotropic_ = true;
    }

    // A vertical face over the segment (ax, ay)-(bx, by), z in [z0, z1], `density` points per m².
    void addWall(double ax, double ay, double bx, double by, double z0, double z1, double density);
    // The same face with `count` points.
    void addWallPoints(double ax, double ay, double bx, double by, double z0, double z1, int count);
    // The four vertical faces of the rectangle [x0, x1] x [y0, y1].
    void addRectangleFaces(double x0, double y0, double x1, double y1, double z0, double z1, double density);
    // A horizontal surface at height z over [x0, x1] x [y0, y1], leaving out the hole [hx0, hx1] x
    // [hy0, hy1] when it is not empty.
    void addFloor(double x0, double y0, double x1, double y1, double z, double density, double hx0 = 0,
                  double hy0 = 0, double hx1 = 0, double hy1 = 0);
    // The mantle of a vertical cylinder of `radius` around (cx, cy), z in [z0, z1].
    void addCylinder(double cx, double cy, double radius, double z0, double z1, double density);
    // The same mantle with `count` points.
    void addCylinderPoints(double cx, double cy, double radius, double z0, double z1, int count);
    // The parallelogram origin + s u + t v (s, t in [0, 1]) with as many points as its area times
    // `density`, of which those `keep` accepts stay (all when it is empty).
    void addPatch(const Eigen::Vector3d& origin, const Eigen::Vector3d& u, const Eigen::Vector3d& v,
                  double density, const std::function<bool(const Eigen::Vector3d&)>& keep = {});
    // A planar triangle (a gable end, a roof half as two of them).
    void addTriangle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     double density);

    // The points, shuffled (or in the order they were made).
    PointList take(bool shuffled = true);

private:
    double uniform() { return uniform_(rng_); }
    double noise() { return gaussian_ ? noise_ * gauss_(rng_) : noise_ * (2.0 * uniform() - 1.0); }
    // Noise across the surface: none when the noise is isotropic.
    double across() { return isotropic_ ? 0.0 : noise(); }
    // Adds `p`, with the isotropic noise when that is set.
    void put(const Eigen::Vector3d& p);

    std::mt19937 rng_;
    DrawOrder order_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    PointList points_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
    double noise_ = 0.001;
    bool gaussian_ = false;
    bool isotropic_ = false;
};

// The number of points `amount` (an area or a length times a density) stands for: its whole part.
int pointCount(double amount);

// An axis-parallel rectangle in plan (or in whichever two coordinates a test says).
struct Rectangle {
    double x0, y0, x1, y1;
};

// Distance of the point (x, y) to the boundary of `r`.
double distanceToRectangle(const Rectangle& r, double x, double y);

// A room as a scanner sees it from inside and outside: both faces of four walls `wall` thick around
// the inner rectangle, points between heights z0 and z1 (a whole storey, or only the band a slice
// cuts), a floor at z = 0 when the band holds it, and a round column at the room's centre if asked.
// The default is a 10 x 6 m room (inner faces), walls 0.2 m thick and 3 m high, with its floor.
struct Room {
    Rectangle inner{0.0, 0.0, 10.0, 6.0};
    double wall = 0.2;
    double z0 = 0.0, z1 = 3.0; // height band of the wall (and column) points
    double density = 400.0;    // wall points per m² of face
    // > 0: wall (and column) points per metre of face length over the whole band, in place of density.
    double pointsPerMetre = 0.0;
    double floorDensity = 400.0; // floor points per m²; 0: no floor
    bool floorUnderWalls = true; // the floor reaches the outer faces; else it covers the inner rectangle only
    double columnRadius = 0.0;   // > 0: a column of this radius at the room's centre, with the walls' density
    double noise = 0.001; // across each surface: half-width of uniform noise, or sigma of Gaussian noise
    bool gaussianNoise = false;
    unsigned seed = 7;
    DrawOrder drawOrder = DrawOrder::Standard;
    bool shuffled = true; // the points in random order; else wall by wall, then floor, then column
    Rectangle outer() const { return {inner.x0 - wall, inner.y0 - wall, inner.x1 + wall, inner.y1 + wall}; }
    double centreX() const { return 0.5 * (inner.x0 + inner.x1); }
    double centreY() const { return 0.5 * (inner.y0 + inner.y1); }
};
PointList room(const Room& room = {});

// The room as a horizontal slab between heights z0 and z1 sees it: `pointsPerMetre` wall points
// per metre of face, the floor inside the walls (as many points per m²) when the slab holds z = 0,
// Gaussian noise of 5 mm (the drawing tests' slab: seed 11, noise drawn before the height).
Room roomSlab(double z0 = 0.0, double z1 = 0.2, double pointsPerMetre = 1000.0);

// `points` as single-precision coordinates relative to `offset` (a slice node's local points).
std::vector<Eigen::Vector3f> localPoints(const PointList& points,
                                         const Eigen::Vector3d& offset = Eigen::Vector3d::Zero());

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
