/*
 * Holds one scene shift for all loads and gives files their bounding boxes. shiftForCentre negates
 * a box centre rounded to 100 m, and isLargeBox tests the two corners against the large-coordinate
 * limit. SceneShiftResolver::resolve sets the shared shift under a mutex from the first large box
 * it sees, and returns that shift, or zero, on every call. ShiftProbe collects a file's finite
 * points into a box and passes its corners to a ShiftResolver.
 */
#include "SceneShiftResolver.h"

#include <cmath>

namespace cloud {

Eigen::Vector3d shiftForCentre(const Eigen::Vector3d& centre) {
    Eigen::Vector3d shift;
    for (int axis = 0; axis < 3; ++axis)
        shift[axis] = -std::round(centre[axis] / kShiftRounding) * kShiftRounding + 0.0; // no -0
    return shift;
}

bool isLargeBox(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
    return boundsMin.cwiseAbs().maxCoeff() > kLargeCoordinate ||
           boundsMax.cwiseAbs().maxCoeff() > kLargeCoordinate;
}

Eigen::Vector3d SceneShiftResolver::resolve(const Eigen::Vector3d& boundsMin,
                                            const Eigen::Vector3d& boundsMax) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The test and the set happen under one lock, so two large files loading in parallel cannot
    // both set the shift. The first one wins. Small boxes never set the shift.
    if (!shift_ && isLargeBox(boundsMin, boundsMax)) shift_ = shiftForCentre((boundsMin + boundsMax) * 0.5);
    return shift_ ? *shift_ : Eigen::Vector3d::Zero();
}

std::optional<Eigen::Vector3d> SceneShiftResolver::shift() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shift_;
}

void SceneShiftResolver::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    shift_.reset();
}

ShiftResolver SceneShiftResolver::resolver() {
    // The lambda captures this, not a copy, so every resolver it returns shares one shift_.
    return [this](const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
        return resolve(boundsMin, boundsMax);
    };
}

void ShiftProbe::add(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    const Eigen::Vector3d p(x, y, z);
    if (count_ == 0) {
        min_ = max_ = p;
    } else {
        min_ = min_.cwiseMin(p);
        max_ = max_.cwiseMax(p);
    }
    ++count_;
    // The large flag is set per point, apart from resolve. It stays true once any coordinate
    // passes the limit.
    if (std::abs(x) > kLargeCoordinate || std::abs(y) > kLargeCoordinate || std::abs(z) > kLargeCoordinate)
        large_ = true;
}

Eigen::Vector3d ShiftProbe::centre() const {
    return (min_ + max_) * 0.5;
}

Eigen::Vector3d ShiftProbe::resolve(const ShiftResolver& resolver) const {
    if (!resolver || count_ == 0) return Eigen::Vector3d::Zero();
    return resolver(min_, max_);
}

} // namespace cloud
