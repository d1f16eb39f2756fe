#pragma once
// Slice and sketch nodes built in code, laid out as the program's slicing tools and sketch writers
// lay them out, for the tests of the scene adapters (extraction, sketch generation, DXF export).
#include "MyCustomedData.h"
#include "PointAttributes.h"
#include "SliceCloud.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// One point geometry: vertices, colours as the colour array and attribute 4, intensities (raw
// values) as attribute 7 when given.
inline osg::ref_ptr<osg::Geometry> pointGeometry(const std::vector<Eigen::Vector3f>& points,
                                                 bool colours = true,
                                                 const std::vector<std::uint32_t>& intensities = {}) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const Eigen::Vector3f& p : points)
        vertices->push_back(osg::Vec3(p.x(), p.y(), p.z()));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    if (colours) {
        osg::ref_ptr<osg::Vec4Array> rgba = new osg::Vec4Array;
        for (std::size_t i = 0; i < points.size(); ++i)
            rgba->push_back(osg::Vec4(0.25f, 0.5f, float(i % 4) / 4.0f, 1.0f));
        geometry->setColorArray(rgba.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, rgba.get(), osg::Array::BIND_PER_VERTEX);
    }
    if (!intensities.empty())
        PointAttributes::setIntensity(geometry.get(),
                                      new osg::UIntArray(intensities.begin(), intensities.end()), 0.0f);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size())));
    return geometry;
}

inline void tagAsSlice(osg::Node* node, const std::string& name, const osg::Vec3d& normal,
                       const osg::Vec3d& point) {
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    data->planeNormal = normal;
    data->planePoint = point;
    node->setUserData(data.get());
    node->setName(name);
}

// A slice node: a transform translated to the cloud's offset over a Geode of the cloud's points
// (or, with `bare`, the Geode alone; the offset must then be zero), tagged with user data of type 3
// and the cutting plane.
inline osg::ref_ptr<osg::Group> makeSliceNode(const slicing::SliceCloud& cloud, const osg::Vec3d& normal,
                                              const osg::Vec3d& point, const std::string& name = "平面切片",
                                              bool bare = false) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(pointGeometry(cloud.points).get());
    osg::ref_ptr<osg::Group> node;
    if (bare) {
        node = geode;
    } else {
        osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
        transform->setMatrix(osg::Matrixd::translate(cloud.offset.x(), cloud.offset.y(), cloud.offset.z()));
        transform->addChild(geode.get());
        node = transform;
    }
    tagAsSlice(node.get(), name, normal, point);
    return node;
}

inline std::string sliceKeyOf(const osg::Node* node) {
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node);
    return data ? data->key : std::string();
}

} // namespace fixtures
