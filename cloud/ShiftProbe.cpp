/*
 * Gathers the bounding box of a file's finite points and whether any coordinate passes the large
 * limit. resolve hands the box to a morvane::ShiftResolver, and gives zero when there is no
 * resolver or no point.
 */
#include "ShiftProbe.h"

#include <cmath>

namespace cloud {

void ShiftProbe::add(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    const Eigen::Vector3d p(x, y, z);
    // The first point sets both corners. Otherwise the default zero corners would stretch the box
    // to the origin.
    if (count_ == 0) {
        min_ = max_ = p;
    } else {
        min_ = min_.cwiseMin(p);
        max_ = max_.cwiseMax(p);
    }
    ++count_;
    if (std::abs(x) > morvane::kLargeCoordinate || std::abs(y) > morvane::kLargeCoordinate ||
        std::abs(z) > morvane::kLargeCoordinate)
        large_ = true;
}

Eigen::Vector3d ShiftProbe::centre() const {
    return (min_ + max_) * 0.5;
}

Eigen::Vector3d ShiftProbe::resolve(const morvane::ShiftResolver& resolver) const {
    if (!resolver || count_ == 0) return Eigen::Vector3d::Zero();
    return resolver(min_, max_);
}

} // namespace cloud
