#include "SlabFilter.h"

#include "common/LargeColumn.h"

#include <cmath>
#include <limits>

namespace slicing {

SlabFilter::SlabFilter(const Eigen::Vector3d& planePoint, const Eigen::Vector3d& planeNormal,
                       int thicknessCm) {
    if (!planeNormal.allFinite() || planeNormal.squaredNorm() == 0.0)
        throw SlicingError("切割平面的法向量无效（为零或不是有限值），无法切片");
    if (!planePoint.allFinite()) throw SlicingError("切割平面的位置不是有限值，无法切片");
    if (thicknessCm < 0) throw SlicingError("切片厚度不能为负: " + std::to_string(thicknessCm));
    point_ = planePoint;
    normal_ = planeNormal.normalized();
    halfThickness_ = thicknessCm / 200.0;
}

void SlabFilter::select(const float* xyz, std::size_t count, const Eigen::Affine3d& localToWorld,
                        std::vector<std::uint32_t>& kept) const {
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw SlicingError("一个几何体的点数超出切片索引范围: " + std::to_string(count));
    if (count == 0) return;

    // World point w = A v + b; distance d = n . (A v + b - P) = (A^T n) . v + n . (b - P).
    const Eigen::Vector3d localNormal = localToWorld.linear().transpose() * normal_;
    const double c = normal_.dot(localToWorld.translation() - point_);
    const double nx = localNormal.x(), ny = localNormal.y(), nz = localNormal.z();
    const double h = halfThickness_;

    // Room for every index up front, so the list never moves while it grows: the reservation is
    // address space only (huge pages where offered), and only the pages the kept indices are
    // written to become memory.
    morvane::reserveOnHugePages(kept, kept.size() + count);
    // Blocks keep the scratch buffer in the first-level cache; within a block every index is
    // written and the write position advances only for kept points.
    constexpr std::size_t block = 4096;
    std::uint32_t buffer[block];
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::size_t k = 0;
        const float* p = xyz + 3 * start;
        for (std::size_t i = start; i < end; ++i, p += 3) {
            const double d = nx * double(p[0]) + ny * double(p[1]) + nz * double(p[2]) + c;
            buffer[k] = static_cast<std::uint32_t>(i);
            k += std::fabs(d) <= h ? 1 : 0;
        }
        kept.insert(kept.end(), buffer, buffer + k);
    }
}

std::vector<std::uint32_t> SlabFilter::select(const float* xyz, std::size_t count,
                                              const Eigen::Affine3d& localToWorld) const {
    std::vector<std::uint32_t> kept;
    select(xyz, count, localToWorld, kept);
    return kept;
}

std::vector<std::uint32_t> SlabFilter::select(const std::vector<Eigen::Vector3f>& points,
                                              const Eigen::Affine3d& localToWorld) const {
    static_assert(sizeof(Eigen::Vector3f) == 3 * sizeof(float), "points must be packed x, y, z floats");
    return select(points.empty() ? nullptr : points.front().data(), points.size(), localToWorld);
}

Eigen::Vector3d verticalNormalFromThreePoints(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1,
                                              const Eigen::Vector3d& p2) {
    if (!p0.allFinite() || !p1.allFinite() || !p2.allFinite())
        throw SlicingError("选取的点坐标无效，无法确定切割平面");
    const Eigen::Vector3d a = p1 - p0;
    const Eigen::Vector3d b = p2 - p0;
    const Eigen::Vector3d c = a.cross(b);
    // Relative tests: |a x b| = |a| |b| sin(angle), and the horizontal part of a unit normal.
    const double scale = a.norm() * b.norm();
    if (!(c.norm() > 1e-12 * scale) || scale == 0.0)
        throw SlicingError("选取的三个点共线或重合，无法确定切割平面，请重新选点");
    const Eigen::Vector3d unit = c / c.norm();
    const Eigen::Vector3d horizontal(unit.x(), unit.y(), 0.0);
    if (!(horizontal.norm() > 1e-9))
        throw SlicingError("选取的三个点位于同一水平面上，无法确定立面方向，请重新选点");
    return horizontal.normalized();
}

SlicePlane verticalPlaneFromThreePoints(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1,
                                        const Eigen::Vector3d& p2, const Eigen::Vector3d& planePoint) {
    if (!planePoint.allFinite()) throw SlicingError("切割平面的位置不是有限值，无法切片");
    SlicePlane plane;
    plane.normal = verticalNormalFromThreePoints(p0, p1, p2);
    plane.point = planePoint;
    return plane;
}

} // namespace slicing
