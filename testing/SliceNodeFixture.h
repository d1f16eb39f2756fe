#pragma once
// Slice nodes built in code by the point node's builder (buildSliceNode): a transform translated to
// the slice's offset (scene frame, metres) over a Geode of one point geometry whose vertices are
// relative to that offset, the transform tagged with user data of type 3, the cutting plane (scene
// frame) and the slice's name. For the tests of the slicing adapters, the 3D drawing handler, the
// drawing dock and the main window.
//
// Header only: its users link the scene library (and with it OpenSceneGraph) themselves.
#include "scene/MyCustomedData.h"
#include "scene/PointAttributes.h"
#include "scene/PointNode.h"

#include <Eigen/Core>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// The colours of a fixture's points: none, a pattern repeating every four points (so a test can
// follow points through a copy), or one grey.
enum class PointColours { None, Pattern, Grey };

// One point geometry in the point node's layout (buildPointGeometry): the vertices as given, colours
// as the colour array and attribute 4, and raw intensities as attribute 7 when given.
inline osg::ref_ptr<osg::Geometry> pointGeometry(const std::vector<Eigen::Vector3f>& points,
                                                 PointColours colours = PointColours::Pattern,
                                                 const std::vector<std::uint32_t>& intensities = {}) {
    PointGeometryArrays arrays;
    arrays.vertices = new osg::Vec3Array;
    arrays.vertices->reserve(points.size());
    for (const Eigen::Vector3f& p : points)
        arrays.vertices->push_back(osg::Vec3(p.x(), p.y(), p.z()));
    if (colours != PointColours::None) {
        arrays.colours = new osg::Vec4Array;
        for (std::size_t i = 0; i < points.size(); ++i)
            arrays.colours->push_back(colours == PointColours::Grey
                                          ? osg::Vec4(0.6f, 0.6f, 0.6f, 1.0f)
                                          : osg::Vec4(0.25f, 0.5f, float(i % 4) / 4.0f, 1.0f));
    }
    if (!intensities.empty()) arrays.intensities = new osg::UIntArray(intensities.begin(), intensities.end());
    return buildPointGeometry(arrays);
}

// Marks `node` as a slice: new user data of type 3 holding the cutting plane, and the name.
inline void tagAsSlice(osg::Node* node, const osg::Vec3d& normal, const osg::Vec3d& planePoint,
                       const std::string& name = "平面切片") {
    tagPointNode(*node, PointNodeIdentity{name, std::string(), normal, planePoint});
}

// A slice node of `local` points (relative to `offset`) cut by the plane through `planePoint` with
// `normal`.
inline osg::ref_ptr<osg::MatrixTransform> sliceNode(const std::vector<Eigen::Vector3f>& local,
                                                    const osg::Vec3d& offset, const osg::Vec3d& normal,
                                                    const osg::Vec3d& planePoint,
                                                    PointColours colours = PointColours::Pattern,
                                                    const std::string& name = "平面切片") {
    return buildSliceNode(pointGeometry(local, colours).get(), offset,
                          PointNodeIdentity{name, std::string(), normal, planePoint});
}

// The slice node of a cloud holding `points` relative to its `offset` (Eigen types, as
// slicing::SliceCloud holds them).
template <typename Cloud>
osg::ref_ptr<osg::MatrixTransform> sliceNodeOf(const Cloud& cloud, const osg::Vec3d& normal,
                                               const osg::Vec3d& planePoint,
                                               const std::string& name = "平面切片") {
    return sliceNode(cloud.points, osg::Vec3d(cloud.offset.x(), cloud.offset.y(), cloud.offset.z()), normal,
                     planePoint, PointColours::Pattern, name);
}

// Scene-frame points as a slice node at `offset` holds them (the difference taken in double).
inline std::vector<Eigen::Vector3f> relativeTo(const std::vector<osg::Vec3>& points,
                                               const osg::Vec3d& offset) {
    std::vector<Eigen::Vector3f> local;
    local.reserve(points.size());
    for (const osg::Vec3& p : points) {
        const osg::Vec3 v(osg::Vec3d(p) - offset);
        local.emplace_back(v.x(), v.y(), v.z());
    }
    return local;
}

} // namespace fixtures
