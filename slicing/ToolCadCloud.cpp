#include "ToolCadCloud.h"

#include "MyCustomedData.h"
#include "SketchNode.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/PrimitiveSet>

#include <iostream>

namespace {

Eigen::Vector3d toEigen(const osg::Vec3d& v) {
    return {v.x(), v.y(), v.z()};
}

// One polyline of a sketch geometry, or false when the geometry is not one the drawings carry.
bool readPolyline(const osg::Geometry& geometry, const osg::Vec3d& t, slicing::SketchPolyline& out) {
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    if (!vertices || geometry.getNumPrimitiveSets() == 0) return false;
    const osg::PrimitiveSet* primitives = geometry.getPrimitiveSet(0);
    if (!primitives) return false;
    const std::string& name = geometry.getName();
    if (name == SketchNodeNames::LineStrip && primitives->getMode() == osg::PrimitiveSet::LINE_STRIP)
        out.closed = false;
    else if (name == SketchNodeNames::Circle && primitives->getMode() == osg::PrimitiveSet::LINE_LOOP)
        out.closed = true;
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
        out.points.emplace_back(t.x() + v.x(), t.y() + v.y(), t.z() + v.z());
    }
    return true;
}

slicing::DxfWriteResult report(const char* writer, const std::string& path, slicing::DxfWriteResult result) {
    if (result.ok())
        std::cout << "[ToolCadCloud::" << writer << "] DXF 文件已保存到 " << path << std::endl;
    else
        std::cerr << "[ToolCadCloud::" << writer << "] " << result.message << std::endl;
    return result;
}

slicing::DxfWriteResult exportOne(const char* writer, osg::Node* node, const std::string& path,
                                  slicing::DxfDrawing drawing, const osg::Vec3d& sceneShift) {
    slicing::DxfSketch sketch;
    if (!ToolCadCloud::readSketch(node, sketch)) {
        slicing::DxfWriteResult result;
        result.status = slicing::DxfWriteResult::Status::InvalidInput;
        result.message = "无法从节点中获取用户数据！";
        return report(writer, path, result);
    }
    slicing::DxfOptions options(drawing, slicing::DxfLayers::AllOnLayer0);
    options.sceneShift = toEigen(sceneShift);
    return report(writer, path, slicing::writeDxfFile(path, {sketch}, options));
}

slicing::DxfWriteResult exportAll(const char* writer, osg::Group* group, const std::string& path,
                                  slicing::DxfDrawing drawing, const osg::Vec3d& sceneShift) {
    slicing::DxfOptions options(drawing, slicing::DxfLayers::OneLayerPerSketch);
    options.sceneShift = toEigen(sceneShift);
    return report(writer, path, slicing::writeDxfFile(path, ToolCadCloud::readSketches(group), options));
}

} // namespace

bool ToolCadCloud::readSketch(osg::Node* node, slicing::DxfSketch& sketch) {
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node);
    if (!data) return false;

    slicing::DxfSketch read;
    read.key = data->key;
    read.planeNormal = toEigen(data->planeNormal);
    read.planePoint = toEigen(data->planePoint);

    const auto* transform = dynamic_cast<const osg::MatrixTransform*>(node);
    const osg::Vec3d t = transform ? transform->getMatrix().getTrans() : osg::Vec3d();
    const osg::Group* group = node->asGroup();
    if (group && group->getNumChildren() > 0) {
        if (const osg::Geode* geode = group->getChild(0)->asGeode()) {
            for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
                const osg::Drawable* drawable = geode->getDrawable(i);
                const osg::Geometry* geometry = drawable ? drawable->asGeometry() : nullptr;
                slicing::SketchPolyline polyline;
                if (geometry && readPolyline(*geometry, t, polyline))
                    read.polylines.push_back(std::move(polyline));
            }
        } else {
            std::cerr << "节点不是 osg::Geode 类型！" << std::endl;
        }
    }
    sketch = std::move(read);
    return true;
}

std::vector<slicing::DxfSketch> ToolCadCloud::readSketches(osg::Group* group) {
    std::vector<slicing::DxfSketch> sketches;
    if (!group) return sketches;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(group->getChild(i));
        if (!data || data->key.empty()) continue;
        slicing::DxfSketch sketch;
        if (readSketch(group->getChild(i), sketch)) sketches.push_back(std::move(sketch));
    }
    return sketches;
}

slicing::DxfWriteResult ToolCadCloud::exportGeodeToDXF(osg::Node* node, const std::string& path,
                                                       const osg::Vec3d& sceneShift) {
    return exportOne("exportGeodeToDXF", node, path, slicing::DxfDrawing::Flat2D, sceneShift);
}

slicing::DxfWriteResult ToolCadCloud::exportGeodeToDXF_3D(osg::Node* node, const std::string& path,
                                                          const osg::Vec3d& sceneShift) {
    return exportOne("exportGeodeToDXF_3D", node, path, slicing::DxfDrawing::World3D, sceneShift);
}

slicing::DxfWriteResult ToolCadCloud::exportAllGeodesToDXF_2D(osg::Group* group, const std::string& path,
                                                              const osg::Vec3d& sceneShift) {
    return exportAll("exportAllGeodesToDXF_2D", group, path, slicing::DxfDrawing::Flat2D, sceneShift);
}

slicing::DxfWriteResult ToolCadCloud::exportAllGeodesToDXF_3D(osg::Group* group, const std::string& path,
                                                              const osg::Vec3d& sceneShift) {
    return exportAll("exportAllGeodesToDXF_3D", group, path, slicing::DxfDrawing::World3D, sceneShift);
}
