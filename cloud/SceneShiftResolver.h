#pragma once
// The scene shift for georeferenced clouds.
//
// The scene keeps coordinates as 32-bit floats, which at georeferenced magnitudes (x or y of 1e5 to
// 5e7 m) would quantise points to between 8 mm and 4 m. So the program keeps one scene shift, a
// vector in metres that is ADDED to file coordinates (in double) before they are cast to float:
//
//     scene = float(file + shift)        file = double(scene) - shift
//
// The first cloud with any coordinate above 1e4 m in magnitude sets the shift to minus its bounds
// centre rounded to 100 m; every later cloud is read with the same shift; clouds with small
// coordinates read before any shift was set get none (zero). Everything written out subtracts the
// shift again, so files keep their original coordinates.
#include <Eigen/Core>

#include <functional>
#include <mutex>
#include <optional>

namespace cloud {

// Coordinates above this magnitude (metres) make a cloud "large".
constexpr double kLargeCoordinate = 1e4;
// The shift is a multiple of this many metres, so shifted coordinates stay readable.
constexpr double kShiftRounding = 100.0;

// Asked once per file by the load functions, from the pool thread that reads it, with the bounding
// box (minimum and maximum corner, file coordinates, metres) of the first points read. Returns the
// shift in effect for this file (zero for none). Files load in parallel, so an implementation must
// be thread-safe. An empty resolver means no shift.
using ShiftResolver =
    std::function<Eigen::Vector3d(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax)>;

// minus `centre` rounded to kShiftRounding per axis.
Eigen::Vector3d shiftForCentre(const Eigen::Vector3d& centre);

// True when a corner of the box has a coordinate above kLargeCoordinate in magnitude, that is when
// some point inside it does.
bool isLargeBox(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax);

// The rule above, held for one scene; thread-safe. A ShiftResolver is made with resolver().
class SceneShiftResolver {
public:
    Eigen::Vector3d resolve(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax);

    // The shift once a large cloud has set it.
    std::optional<Eigen::Vector3d> shift() const;

    // Forget the shift (the scene became empty).
    void reset();

    // A resolver bound to this object, which must outlive every load that uses it.
    ShiftResolver resolver();

private:
    mutable std::mutex mutex_;
    std::optional<Eigen::Vector3d> shift_;
};

// Bounding box of points in file coordinates, fed point by point; non-finite points are ignored.
class ShiftProbe {
public:
    void add(double x, double y, double z);
    bool empty() const { return count_ == 0; }
    Eigen::Vector3d centre() const;
    const Eigen::Vector3d& min() const { return min_; }
    const Eigen::Vector3d& max() const { return max_; }
    bool large() const { return large_; }
    // The shift for these points: resolver(min, max), zero without a resolver or points.
    Eigen::Vector3d resolve(const ShiftResolver& resolver) const;

private:
    Eigen::Vector3d min_{0, 0, 0};
    Eigen::Vector3d max_{0, 0, 0};
    std::uint64_t count_ = 0;
    bool large_ = false;
};

} // namespace cloud
