#pragma once
// Slice nodes built in code, laid out as the slicing tools lay them out: a transform translated to
// the slice's offset (scene frame, metres) over a Geode of one point geometry whose vertices are
// relative to that offset, the transform tagged with user data of type 3, the cutting plane (scene
// frame) and the slice's name. For the tests of the slicing adapters, the 3D drawing handler, the
// drawing dock and the main window.
//
// Header only: its users link the scene library (and with it OpenSceneGraph) themselves.
#include "scene/MyCustomedData.h"
#include "scene/PointAttributes.h"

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

// One point geometry as the display conversion makes it (vertex buffer objects, no display list):
// the vertices as given, colours as the colour array and attribute 4, and raw intensities as
// attribute 7 when given.
inline osg::ref_ptr<osg::Geometry> pointGeometry(const std::vector<Eigen::Vector3f>& points,
                                                 PointColours colours = PointColours::Pattern,
                                                 const std::vector<std::uint32_t>& intensities = {}) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(points.size());
    for (const Eigen::Vector3f& p : points)
        vertices->push_back(osg::Vec3(p.x(), p.y(), p.z()));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices.get());
    if (colours != PointColours::None) {
        osg::ref_ptr<osg::Vec4Array> rgba = new osg::Vec4Array;
        for (std::size_t i = 0; i < points.size(); ++i)
            rgba->push_back(colours == PointColours::Grey
                                ? osg::Vec4(0.6f, 0.6f, 0.6f, 1.0f)
                                : osg::Vec4(0.25f, 0.5f, float(i % 4) / 4.0f, 1.0f));
        geometry->setColorArray(rgba.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, rgba.get(), osg::Array::BIND_PER_VERTEX);
    }
    if (!intensities.empty())
        PointAttributes::setIntensity(geometry.get(),
                                      new osg::UIntArray(intensities.begin(), intensities.end()), 0.0f);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size())));
    return geometry;
}

// Marks `node` as a slice: new user data of type 3 holding the cutting plane, and the name.
inline void tagAsSlice(osg::Node* node, const osg::Vec3d& normal, const osg::Vec3d& planePoint,
                       const std::string& name = "平面切片") {
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    data->planeNormal = normal;
    data->planePoint = planePoint;
    node->setUserData(data.get());
    node->setName(name);
}

// A slice node of `local` points (relative to `offset`) cut by the plane through `planePoint` with
// `normal`.
inline osg::ref_ptr<osg::MatrixTransform> sliceNode(const std::vector<Eigen::Vector3f>& local,
                                                    const osg::Vec3d& offset, const osg::Vec3d& normal,
                                                    const osg::Vec3d& planePoint,
                                                    PointColours colours = PointColours::Pattern,
                                                    const std::string& name = "平面切片") {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(pointGeometry(local, colours).get());
    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrixd::translate(offset));
    node->addChild(geode.get());
    tagAsSlice(node.get(), normal, planePoint, name);
    return node;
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
