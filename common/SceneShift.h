#pragma once
// The scene shift for georeferenced clouds, decided here and nowhere else.
//
// The scene keeps coordinates as 32-bit floats, which at georeferenced magnitudes (x or y of 1e5 to
// 5e7 m) would quantise points to between 8 mm and 4 m. So the program keeps one scene shift, a
// vector in metres that is ADDED to file coordinates (in double) before they are cast to float:
//
//     scene = float(file + shift)        file = double(scene) - shift
//
// The first cloud with any coordinate above 1e4 m in magnitude sets the shift to minus its bounds
// centre rounded to 100 m; every later cloud is read with the same shift; clouds with small
// coordinates read before any shift was set get none (zero). Everything written out (LAS, DXF, CSV,
// logged coordinates) subtracts the shift again, so files keep their original coordinates.
//
// Threads: the load tasks resolve the shift from pool threads through one SceneShift object (it
// locks); the GUI thread keeps its own copy (OSGViewer::sceneShift), which the load road publishes to
// it by a queued call, so exports and handlers read a value no pool thread writes.
#include <Eigen/Core>

#include <functional>
#include <mutex>
#include <optional>

namespace morvane {

// Coordinates above this magnitude (metres) make a cloud "large".
constexpr double kLargeCoordinate = 1e4;
// The shift is a multiple of this many metres, so shifted coordinates stay readable.
constexpr double kShiftRounding = 100.0;

// The name of the user value (osg::Vec3d, metres) by which a cloud node records the shift its
// vertices were read with; the converted-scene cache stores it with each entry.
constexpr const char* kSceneShiftValueName = "sceneShift";

// minus `centre` rounded to kShiftRounding per axis (never -0).
Eigen::Vector3d shiftForCentre(const Eigen::Vector3d& centre);

// True when a corner of the box has a coordinate above kLargeCoordinate in magnitude, that is when
// some point inside it does.
bool isLargeBox(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax);

// The shift that bounds of a first large cloud set: shiftForCentre of the box centre when the box is
// finite, ordered (min <= max) and large; nothing otherwise.
std::optional<Eigen::Vector3d> shiftForBounds(const Eigen::Vector3d& boundsMin,
                                              const Eigen::Vector3d& boundsMax);

// Asked once per file by the load functions, from the pool thread that reads it, with the bounding
// box (file coordinates, metres) of the first points read. Returns the shift in effect for this file
// (zero for none). Files load in parallel, so an implementation must be thread-safe. An empty
// resolver means no shift.
using ShiftResolver =
    std::function<Eigen::Vector3d(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax)>;

// The rule above, held for one scene; thread-safe.
class SceneShift {
public:
    // Offers the bounds of a cloud about to be read: when no shift is set and the bounds set one
    // (shiftForBounds), it becomes the shift and `adopted` (when given) is set true. Returns the
    // shift in effect (zero when none).
    Eigen::Vector3d resolve(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax,
                            bool* adopted = nullptr);

    // Takes `shift` (as read back from a cached node) as the shift when none is set, as if a cloud
    // centred on -shift came first (`adopted` then true; a shift that is zero or too small to come
    // from the rule sets nothing). True when the shift in effect equals
    // `shift` afterwards.
    bool adopt(const Eigen::Vector3d& shift, bool* adopted = nullptr);

    // The shift once a large cloud has set it.
    std::optional<Eigen::Vector3d> shift() const;
    // The shift, zero while none is set.
    Eigen::Vector3d value() const;

    // Forget the shift (the scene became empty).
    void reset();

    // A resolver bound to this object, which must outlive every load that uses it.
    ShiftResolver resolver();

private:
    mutable std::mutex mutex_;
    std::optional<Eigen::Vector3d> shift_;
};

} // namespace morvane
