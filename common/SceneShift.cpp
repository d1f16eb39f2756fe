/*
 * Derives a scene shift from a cloud's bounds and holds the first shift set, under a mutex.
 * resolve and adopt write only while no shift is set, so the first call to set one decides it for
 * every later cloud until reset(). resolver() wraps resolve for the load functions.
 */
#include "common/SceneShift.h"

#include <cmath>

namespace morvane {

Eigen::Vector3d shiftForCentre(const Eigen::Vector3d& centre) {
    Eigen::Vector3d shift;
    for (int axis = 0; axis < 3; ++axis)
        shift[axis] = -std::round(centre[axis] / kShiftRounding) * kShiftRounding + 0.0; // + 0.0: no -0
    return shift;
}

bool isLargeBox(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
    // The largest magnitude within a box always lies at one of its corners, so testing both
    // corners covers every point inside.
    return boundsMin.cwiseAbs().maxCoeff() > kLargeCoordinate ||
           boundsMax.cwiseAbs().maxCoeff() > kLargeCoordinate;
}

std::optional<Eigen::Vector3d> shiftForBounds(const Eigen::Vector3d& boundsMin,
                                              const Eigen::Vector3d& boundsMax) {
    if (!boundsMin.allFinite() || !boundsMax.allFinite()) return std::nullopt;
    // An inverted box, with min above max on some axis, sets no shift.
    if ((boundsMin.array() > boundsMax.array()).any()) return std::nullopt;
    if (!isLargeBox(boundsMin, boundsMax)) return std::nullopt;
    return shiftForCentre((boundsMin + boundsMax) * 0.5);
}

Eigen::Vector3d SceneShift::resolve(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax,
                                    bool* adopted) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (adopted) *adopted = false;
    // Once a shift is set, later bounds are ignored, and only the call that set the shift reports
    // adopted.
    if (!shift_) {
        shift_ = shiftForBounds(boundsMin, boundsMax);
        if (adopted) *adopted = shift_.has_value();
    }
    return shift_ ? *shift_ : Eigen::Vector3d::Zero();
}

bool SceneShift::adopt(const Eigen::Vector3d& shift, bool* adopted) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (adopted) *adopted = false;
    // Through the rule, as if a cloud centred on -shift came first.
    if (!shift_ && !shift.isZero(0.0)) {
        // -shift is passed as a box of a single point. A shift whose magnitudes are all at most
        // 1e4 is not large and sets nothing. A shift that is not a multiple of 100 is rounded
        // here, so the exact comparison below then fails.
        shift_ = shiftForBounds(-shift, -shift);
        if (adopted) *adopted = shift_.has_value();
    }
    return (shift_ ? *shift_ : Eigen::Vector3d::Zero()) == shift;
}

std::optional<Eigen::Vector3d> SceneShift::shift() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shift_;
}

Eigen::Vector3d SceneShift::value() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shift_ ? *shift_ : Eigen::Vector3d::Zero();
}

void SceneShift::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    shift_.reset();
}

ShiftResolver SceneShift::resolver() {
    return [this](const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
        return resolve(boundsMin, boundsMax);
    };
}

} // namespace morvane
