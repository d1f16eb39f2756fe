#pragma once
// The bounding box of the first points of a file, from which the scene-shift rule
// (common/SceneShift.h) decides the shift that file is read with.
#include "common/SceneShift.h"

#include <Eigen/Core>

#include <cstdint>

namespace cloud {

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
    Eigen::Vector3d resolve(const morvane::ShiftResolver& resolver) const;

private:
    Eigen::Vector3d min_{0, 0, 0};
    Eigen::Vector3d max_{0, 0, 0};
    std::uint64_t count_ = 0;
    bool large_ = false;
};

} // namespace cloud
