#pragma once
// DXF export of sketch nodes: reads sketch nodes (see SketchNode.h) into DxfSketch records and
// writes them with the DXF writer. Runs on the GUI thread (it reads the scene graph).
//
// Reading a sketch node: the node's translation t (zero when it is no osg::MatrixTransform),
// child 0 must be an osg::Geode; each of its geometries with an osg::Vec3Array and a primitive
// set 0 gives one polyline when it is "Line_Strip" drawn as LINE_STRIP (open) or "Circle" drawn as
// LINE_LOOP (closed); other geometries are left out. The polyline follows primitive set 0's
// indices; world point = t + vertex, in double. The plane comes from the node's user data.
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
    // The sketch of one node; false (and `sketch` untouched) when the node carries no
    // Pellacord_Utils::MyCustomedData. A node whose child 0 is no Geode gives a sketch without
    // polylines ("节点不是 osg::Geode 类型！" on standard error); a vertex index outside the vertex
    // array is left out ("无效的顶点索引: " with the index).
    static bool readSketch(osg::Node* node, slicing::DxfSketch& sketch);
    // The sketches of every child of `group` that carries user data with a non-empty key, in child
    // order (the feature-marker group and other helpers are passed over).
    static std::vector<slicing::DxfSketch> readSketches(osg::Group* group);

    // One sketch on layer "0": 2D (flattened into its plane) or 3D (world coordinates). The scene
    // shift (scene = file + shift) is taken off the 3D coordinates, so georeferenced clouds export
    // in their original frame. A node without user data writes nothing.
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
