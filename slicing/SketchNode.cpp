#include "SketchNode.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/OsgEigen.h"

#include <osg/Array>
#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/PrimitiveSet>

#include <iostream>

namespace {

const osg::Vec4 Red(1.0f, 0.0f, 0.0f, 1.0f);

using morvane::toEigen;
using morvane::toOsg;

osg::ref_ptr<osg::Geometry> lineGeometry(const morvane::SketchLine& line, const Eigen::Vector3d& origin) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(line.points.size());
    for (const Eigen::Vector3d& v : line.points) {
        const Eigen::Vector3d local = v - origin; // double, then one rounding per coordinate
        vertices->push_back(osg::Vec3(static_cast<float>(local.x()), static_cast<float>(local.y()),
                                      static_cast<float>(local.z())));
    }
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(Red);

    const bool closed = line.closed();
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setName(closed ? morvane::kSketchCircleName : morvane::kSketchLineStripName);
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(
        new osg::DrawArrays(closed ? osg::PrimitiveSet::LINE_LOOP : osg::PrimitiveSet::LINE_STRIP, 0,
                            static_cast<GLsizei>(vertices->size())));
    geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(kSketchLineWidth),
                                                          osg::StateAttribute::ON);
    return geometry;
}

// One line of a sketch geometry, or false when the geometry is not one a sketch carries.
bool readLine(const osg::Geometry& geometry, const Eigen::Vector3d& origin, morvane::SketchLine& out) {
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    if (!vertices || geometry.getNumPrimitiveSets() == 0) return false;
    const osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(0);
    if (!primitives) return false;
    const std::string& name = geometry.getName();
    if (name == morvane::kSketchLineStripName && primitives->getMode() == osg::PrimitiveSet::LINE_STRIP)
        out.kind = morvane::SketchLineKind::LineStrip;
    else if (name == morvane::kSketchCircleName && primitives->getMode() == osg::PrimitiveSet::LINE_LOOP)
        out.kind = morvane::SketchLineKind::Circle;
    else
        return false;

    out.points.clear();
    out.points.reserve(primitives->getNumIndices());
    for (unsigned int i = 0; i < primitives->getNumIndices(); ++i) {
        const unsigned int k = primitives->index(i);
        if (k >= vertices->size()) {
            std::cerr << "无效的顶点索引: " << k << std::endl;
            continue;
        }
        const osg::Vec3& v = (*vertices)[k];
        out.points.emplace_back(origin.x() + v.x(), origin.y() + v.y(), origin.z() + v.z());
    }
    return true;
}

} // namespace

osg::ref_ptr<osg::MatrixTransform> writeSketchNode(const morvane::Sketch& sketch) {
    // No sketch is made from nothing; an empty first line must not leave the origin undefined.
    if (!sketch.hasPoints()) return nullptr;
    const Eigen::Vector3d origin = sketch.hasOrigin ? sketch.origin : sketch.firstPoint();

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (const morvane::SketchLine& line : sketch.lines)
        geode->addDrawable(lineGeometry(line, origin).get());

    // Attribute only: the material gives the lit colour, lighting and depth test stay as inherited.
    osg::ref_ptr<osg::Material> material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT, Red);
    geode->getOrCreateStateSet()->setAttribute(material.get());

    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform;
    node->addChild(geode.get());
    node->setMatrix(osg::Matrixd::translate(toOsg(origin)));

    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(4);
    if (!sketch.key.empty()) data->key = sketch.key;
    data->planeNormal = toOsg(sketch.planeNormal);
    data->planePoint = toOsg(sketch.planePoint);
    data->sliceKey = sketch.sourceSliceKey;
    node->setUserData(data.get());

    node->setName(sketch.name);
    return node;
}

osg::ref_ptr<osg::MatrixTransform> addDrawnSketch(OSGViewer& view, const morvane::Sketch& sketch) {
    if (!view.sketchGroup) return nullptr;
    osg::ref_ptr<osg::MatrixTransform> node = writeSketchNode(sketch);
    if (!node) return nullptr;
    osg::StateSet* state = node->getChild(0)->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setAttributeAndModes(new osg::Depth(osg::Depth::ALWAYS, 0.0, 1.0, false), osg::StateAttribute::ON);
    view.sketchGroup->addChild(node.get());
    emit view.onUpdateModelList();
    return node;
}

bool readSketchNode(const osg::Node* node, morvane::Sketch& sketch) {
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node);
    if (!data) return false;

    morvane::Sketch read;
    read.name = node->getName();
    read.key = data->key;
    read.planeNormal = toEigen(data->planeNormal);
    read.planePoint = toEigen(data->planePoint);
    read.sourceSliceKey = data->sliceKey;
    const auto* transform = dynamic_cast<const osg::MatrixTransform*>(node);
    read.origin = transform ? toEigen(transform->getMatrix().getTrans()) : Eigen::Vector3d::Zero();
    read.hasOrigin = true;

    const osg::Group* group = node->asGroup();
    if (group && group->getNumChildren() > 0) {
        if (const osg::Geode* geode = group->getChild(0)->asGeode()) {
            for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
                const osg::Drawable* drawable = geode->getDrawable(i);
                const osg::Geometry* geometry = drawable ? drawable->asGeometry() : nullptr;
                morvane::SketchLine line;
                if (geometry && readLine(*geometry, read.origin, line) && !line.points.empty())
                    read.lines.push_back(std::move(line));
            }
        } else {
            std::cerr << "节点不是 osg::Geode 类型！" << std::endl;
        }
    }
    sketch = std::move(read);
    return true;
}

std::vector<morvane::Sketch> readSketchNodes(const osg::Group* group) {
    std::vector<morvane::Sketch> sketches;
    if (!group) return sketches;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(group->getChild(i));
        if (!data || data->key.empty()) continue;
        morvane::Sketch sketch;
        if (readSketchNode(group->getChild(i), sketch)) sketches.push_back(std::move(sketch));
    }
    return sketches;
}

std::vector<morvane::SketchPoints> sketchNodeLines(const osg::Node* node, morvane::SketchLineKind kind) {
    std::vector<morvane::SketchPoints> lines;
    morvane::Sketch sketch;
    if (!readSketchNode(node, sketch)) return lines;
    for (morvane::SketchLine& line : sketch.lines)
        if (line.kind == kind) lines.push_back(std::move(line.points));
    return lines;
}
