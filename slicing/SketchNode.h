#pragma once
// The sketch node: how a sketch record (common/Sketch.h) lives in the scene. writeSketchNode is the
// one writer (the sketch generation, the 3D drawing handler and the 2D editor all use it) and
// readSketchNode the one reader (the DXF export, re-editing, the tests).
//
//   osg::MatrixTransform      pure translation by the sketch origin O (world/scene frame, metres);
//   |                         name = the sketch's name (its model-tree text);
//   |                         user data = Pellacord_Utils::MyCustomedData, type 4, the slice's plane
//   |                         (planeNormal, planePoint) and the slice's key as sliceKey
//   +-- osg::Geode            child 0, the only child; one drawable per line; a red front diffuse
//       |                     material
//       +-- osg::Geometry     "Line_Strip" (open polyline, LINE_STRIP) or "Circle" (closed loop,
//                             LINE_LOOP); Vec3Array of vertex - O in single precision; one red colour
//                             bound overall; osg::LineWidth 5 on its own state set
//
// For every vertex, vertex + O is the world position of a point of the recorded plane.
#include "common/Sketch.h"

#include <osg/MatrixTransform>
#include <osg/ref_ptr>

#include <string>
#include <vector>

namespace osg {
class Group;
class Node;
} // namespace osg
class OSGViewer;

constexpr float kSketchLineWidth = 5.0f;

// The node of `sketch`: one drawable per line, in order (a line without points gives a geometry
// without vertices); origin O = sketch.origin when hasOrigin, else the first point of the first line
// that has one; vertices stored as V - O, subtracted in double and rounded to single precision; named
// sketch.name; user data of type 4 with the plane, the source-slice key and sketch.key when it is not
// empty (else the fresh random key of new user data). Returns null when no line has a point (no
// sketch is made from nothing). Names and keys are UTF-8.
osg::ref_ptr<osg::MatrixTransform> writeSketchNode(const morvane::Sketch& sketch);

// Puts a sketch drawn by hand (in the 3D view or on the 2D canvas) into `view`: its node
// (writeSketchNode) drawn over the cloud, its Geode without lighting and without depth test or depth
// writes so that no point hides a line, added to the view's sketch group, and the model tree told
// (onUpdateModelList). Returns the node; null, adding nothing, when the sketch has no point or the
// view has no sketch group. GUI thread.
osg::ref_ptr<osg::MatrixTransform> addDrawnSketch(OSGViewer& view, const morvane::Sketch& sketch);

// Reads a sketch node into `sketch`: false, leaving `sketch` untouched, when `node` is null or carries
// no Pellacord_Utils::MyCustomedData (it is no sketch). Otherwise fills the name, key, plane,
// source-slice key and origin (the transform's translation; zero when the node is no
// osg::MatrixTransform; rotation and scale are ignored) and the lines of child 0's Geode in drawable
// order: each geometry with a Vec3Array and a primitive set 0 whose name and mode agree ("Line_Strip"
// drawn as LINE_STRIP, "Circle" as LINE_LOOP) gives one line, its points following primitive set 0's
// indices as vertex + origin in double. Other drawables, and lines without points, are left out; an
// index outside the vertex array is skipped ("无效的顶点索引: " on standard error), and a child 0
// that is no Geode gives no lines ("节点不是 osg::Geode 类型！" on standard error).
bool readSketchNode(const osg::Node* node, morvane::Sketch& sketch);

// The sketches of every child of `group` that carries user data with a non-empty key, in child
// order (the feature-marker group and other helpers are passed over).
std::vector<morvane::Sketch> readSketchNodes(const osg::Group* group);

// The world points of the lines of `kind` of a sketch node, in drawable order (readSketchNode); none
// for a node that is no sketch.
std::vector<morvane::SketchPoints>
sketchNodeLines(const osg::Node* node, morvane::SketchLineKind kind = morvane::SketchLineKind::LineStrip);
