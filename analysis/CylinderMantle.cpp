// Sector count of the points around a cylinder axis, worked out in double.
#include "CylinderMantle.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

bool pointsSurroundAxis(const std::vector<std::array<float, 3>>& points,
                        const std::array<float, 3>& axisPoint, const std::array<float, 3>& axisDirection,
                        int minimumSectors) {
    constexpr int kSectors = 12;
    constexpr double kPi = 3.14159265358979323846;
    Eigen::Vector3d axis(axisDirection[0], axisDirection[1], axisDirection[2]);
    // An empty set, or a zero, NaN or infinite direction, gives false before normalising would
    // divide by zero.
    if (points.empty() || !(axis.norm() > 0.0) || !std::isfinite(axis.norm())) return false;
    axis.normalize();
    const Eigen::Vector3d origin(axisPoint[0], axisPoint[1], axisPoint[2]);
    // u and v are unit vectors that are perpendicular to the axis and to each other, so atan2
    // gives the angle around the axis.
    const Eigen::Vector3d u = axis.unitOrthogonal();
    const Eigen::Vector3d v = axis.cross(u);

    std::array<std::size_t, kSectors> counts{};
    for (const std::array<float, 3>& p : points) {
        const Eigen::Vector3d r = Eigen::Vector3d(p[0], p[1], p[2]) - origin;
        const double angle = std::atan2(r.dot(v), r.dot(u)); // -pi .. pi
        if (!std::isfinite(angle)) continue;
        const int sector =
            std::clamp(static_cast<int>((angle + kPi) / (2.0 * kPi) * kSectors), 0, kSectors - 1);
        ++counts[static_cast<std::size_t>(sector)];
    }
    // One percent, rounded down, with at least 1: 250 points need 2 per sector, and 50 points need
    // 1.
    const std::size_t needed = std::max<std::size_t>(1, points.size() / 100);
    const auto filled =
        std::count_if(counts.begin(), counts.end(), [needed](std::size_t n) { return n >= needed; });
    return filled >= minimumSectors;
}
