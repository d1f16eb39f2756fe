#include "SketchNode.h"

#include "MyCustomedData.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/PrimitiveSet>

namespace {

const osg::Vec4 Red(1.0f, 0.0f, 0.0f, 1.0f);

osg::ref_ptr<osg::Geometry> lineStrip(const SketchPointList& polyline, const osg::Vec3d& origin) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(polyline.size());
    for (const osg::Vec3d& v : polyline) {
        const osg::Vec3d local = v - origin; // double, then one rounding per coordinate
        vertices->push_back(osg::Vec3(static_cast<float>(local.x()), static_cast<float>(local.y()),
                                      static_cast<float>(local.z())));
    }
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(Red);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setName(SketchNodeNames::LineStrip);
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(
        new osg::DrawArrays(osg::PrimitiveSet::LINE_STRIP, 0, static_cast<GLsizei>(vertices->size())));
    geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(SketchNodeNames::LineWidth),
                                                          osg::StateAttribute::ON);
    return geometry;
}

} // namespace

osg::ref_ptr<osg::MatrixTransform>
createCadSketchNode(const SketchPolylines& polylines, const osg::Vec3d& planeNormal,
                    const osg::Vec3d& planePoint, const std::string& sliceName, const std::string& sliceKey) {
    // The origin is the first vertex the sketch has; generated polylines are closed and so never
    // empty, but an empty first polyline must not leave the origin undefined.
    const osg::Vec3d* origin = nullptr;
    for (const SketchPointList& polyline : polylines)
        if (!polyline.empty()) {
            origin = &polyline.front();
            break;
        }
    if (!origin) return nullptr;
    const osg::Vec3d o = *origin;

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (const SketchPointList& polyline : polylines)
        geode->addDrawable(lineStrip(polyline, o).get());

    // Attribute only: the material gives the lit colour, lighting and depth test stay as inherited.
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT, Red);
    geode->getOrCreateStateSet()->setAttribute(material.get());

    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform;
    node->addChild(geode.get());
    node->setMatrix(osg::Matrixd::translate(o));

    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(4);
    data->planeNormal = planeNormal;
    data->planePoint = planePoint;
    data->sliceKey = sliceKey;
    node->setUserData(data.get());

    node->setName(sliceName + SketchNodeNames::GeneratedSuffix);
    return node;
}

void collectSketchPolylines(const osg::Node* node, SketchPolylines& polylines, SketchPolylines& loops) {
    polylines.clear();
    loops.clear();
    const auto* transform = dynamic_cast<const osg::MatrixTransform*>(node);
    if (!transform || transform->getNumChildren() == 0) return;
    const osg::Vec3d t = transform->getMatrix().getTrans();
    const osg::Geode* geode = transform->getChild(0)->asGeode();
    if (!geode) return;

    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
        const osg::Drawable* drawable = geode->getDrawable(i);
        const osg::Geometry* geometry = drawable ? drawable->asGeometry() : nullptr;
        if (!geometry) continue;
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        if (!vertices || vertices->empty()) continue;
        SketchPolylines* target = nullptr;
        if (geometry->getName() == SketchNodeNames::LineStrip)
            target = &polylines;
        else if (geometry->getName() == SketchNodeNames::Circle)
            target = &loops;
        else
            continue;
        SketchPointList points;
        points.reserve(vertices->size());
        for (const osg::Vec3& v : *vertices)
            points.emplace_back(double(v.x()) + t.x(), double(v.y()) + t.y(), double(v.z()) + t.z());
        target->push_back(std::move(points));
    }
}
