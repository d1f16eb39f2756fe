#pragma once
// Synthetic slices for the sketch tests: the shared fixtures' points (testing/Fixtures.h) as a
// SliceCloud held relative to an offset (the slice node's translation).
#include "SliceCloud.h"

#include "testing/Fixtures.h"

#include <Eigen/Core>

namespace fixtures {

// `points` (world coordinates) as a slice cloud relative to `offset`.
inline slicing::SliceCloud sliceCloudOf(const PointList& points,
                                        const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
    slicing::SliceCloud cloud;
    cloud.offset = offset;
    cloud.points.reserve(points.size());
    for (const Eigen::Vector3d& p : points)
        cloud.points.push_back((p - offset).cast<float>());
    return cloud;
}

// Horizontal slice through the room's walls at height 1.5 m, slab 0.2 m: both faces of every wall,
// `pointsPerMetre` points per metre of face, and the room's column when `column` is set (radius
// 0.3 m at the room's centre).
inline slicing::SliceCloud roomSlice(Room room, double pointsPerMetre, bool column = false,
                                     const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
    room.z0 = 1.4;
    room.z1 = 1.6;
    room.pointsPerMetre = pointsPerMetre;
    room.floorDensity = 0.0;
    room.columnRadius = column ? 0.3 : 0.0;
    return sliceCloudOf(fixtures::room(room), offset);
}

// A slice of the floor only: `density` points per m² over `r` at height z, without noise.
inline slicing::SliceCloud floorSlice(const Rectangle& r, double z, double density) {
    PointScatter scatter;
    scatter.setNoise(0.0);
    scatter.addFloor(r.x0, r.y0, r.x1, r.y1, z, density);
    return sliceCloudOf(scatter.take());
}

} // namespace fixtures
