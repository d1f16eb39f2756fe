#pragma once
// The sketch node: how a sketch (the polylines and closed loops drawn from one slice) lives in the
// scene, written alike by the sketch generation, the 3D drawing handler and the 2D editor, and read
// by the DXF export and by re-editing.
//
//   osg::MatrixTransform      pure translation by the sketch origin O (world/scene frame, metres);
//   |                         name = the sketch's name (its model-tree text);
//   |                         user data = Pellacord_Utils::MyCustomedData, type 4, the slice's plane
//   |                         (planeNormal, planePoint) and the slice's key as sliceKey
//   +-- osg::Geode            child 0, the only child; one drawable per polyline or loop
//       +-- osg::Geometry     "Line_Strip" (open polyline, LINE_STRIP) or "Circle" (closed loop,
//                             LINE_LOOP); Vec3Array of vertex - O in single precision; one red colour
//                             bound overall; osg::LineWidth 5 on its own state set
//
// For every vertex, vertex + O is the world position of a point of the recorded plane. Readers take
// only "Line_Strip" and "Circle" drawables and ignore any other name.
#include <osg/MatrixTransform>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <string>
#include <vector>

namespace osg {
class Node;
}

// World (scene) points of one polyline or loop, metres.
using SketchPointList = std::vector<osg::Vec3d>;
using SketchPolylines = std::vector<SketchPointList>;

struct SketchNodeNames {
    static constexpr const char* LineStrip = "Line_Strip";
    static constexpr const char* Circle = "Circle";
    // Appended to the slice node's name to name a generated sketch ("平面切片" -> "平面切片草图").
    static constexpr const char* GeneratedSuffix = "草图";
    static constexpr float LineWidth = 5.0f;
};

// The node of a generated sketch: one "Line_Strip" drawable per polyline, in order; origin O = the
// first vertex of the first polyline that has one; a red front diffuse material on the Geode (the
// ordinary depth test stays); named `sliceName` + "草图"; user data of type 4 with the plane and
// `sliceKey`. Vertices are stored as V - O, subtracted in double and rounded to single precision.
// An empty polyline gives a geometry without vertices. Returns null when no polyline has a vertex
// (no sketch is made from nothing). Names and keys are UTF-8.
osg::ref_ptr<osg::MatrixTransform>
createCadSketchNode(const SketchPolylines& polylines, const osg::Vec3d& planeNormal,
                    const osg::Vec3d& planePoint, const std::string& sliceName, const std::string& sliceKey);

// Reads a sketch node back into world points: empties both lists, then, when `node` is an
// osg::MatrixTransform whose child 0 is an osg::Geode, appends for every geometry with a non-empty
// Vec3Array the points vertex + translation (in double; rotation and scale of the matrix are
// ignored) to `polylines` ("Line_Strip") or `loops` ("Circle"), in drawable order. Other nodes give
// two empty lists; other drawables are left out. The primitive sets are not looked at.
void collectSketchPolylines(const osg::Node* node, SketchPolylines& polylines, SketchPolylines& loops);
