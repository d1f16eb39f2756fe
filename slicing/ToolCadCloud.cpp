#include "ToolCadCloud.h"

#include "SketchNode.h"
#include "scene/OsgEigen.h"

#include <osg/Group>

#include <iostream>

namespace {

using morvane::toEigen;

slicing::DxfWriteResult report(const char* writer, const std::string& path, slicing::DxfWriteResult result) {
    if (result.ok())
        std::cout << "[ToolCadCloud::" << writer << "] DXF 文件已保存到 " << path << std::endl;
    else
        std::cerr << "[ToolCadCloud::" << writer << "] " << result.message << std::endl;
    return result;
}

slicing::DxfWriteResult exportOne(const char* writer, osg::Node* node, const std::string& path,
                                  slicing::DxfDrawing drawing, const osg::Vec3d& sceneShift) {
    morvane::Sketch sketch;
    if (!readSketchNode(node, sketch)) {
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
    return report(writer, path, slicing::writeDxfFile(path, readSketchNodes(group), options));
}

} // namespace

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
