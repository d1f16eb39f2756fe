#pragma once
// DXF export of sketch nodes: reads sketch nodes into sketch records (readSketchNode, SketchNode.h)
// and writes them with the DXF writer. Runs on the GUI thread (it reads the scene graph).
//
// Console: each writer prints "[ToolCadCloud::<writer>] DXF 文件已保存到 <path>" to standard
// output when the file is written, and its reason to standard error otherwise; the caller logs the
// result for the user.
#include "DxfWriter.h"

#include <osg/Vec3d>

#include <string>
#include <vector>

namespace osg {
class Group;
class Node;
} // namespace osg

class ToolCadCloud {
public:
    // One sketch on layer "0": 2D (flattened into its plane) or 3D (world coordinates). The scene
    // shift (scene = file + shift) is taken off the 3D coordinates, so georeferenced clouds export
    // in their original frame. A node without user data writes nothing ("无法从节点中获取用户数据！").
    static slicing::DxfWriteResult exportGeodeToDXF(osg::Node* node, const std::string& path,
                                                    const osg::Vec3d& sceneShift = osg::Vec3d());
    static slicing::DxfWriteResult exportGeodeToDXF_3D(osg::Node* node, const std::string& path,
                                                       const osg::Vec3d& sceneShift = osg::Vec3d());
    // Every sketch of the group, one layer per sketch named by its key.
    static slicing::DxfWriteResult exportAllGeodesToDXF_2D(osg::Group* group, const std::string& path,
                                                           const osg::Vec3d& sceneShift = osg::Vec3d());
    static slicing::DxfWriteResult exportAllGeodesToDXF_3D(osg::Group* group, const std::string& path,
                                                           const osg::Vec3d& sceneShift = osg::Vec3d());
};
