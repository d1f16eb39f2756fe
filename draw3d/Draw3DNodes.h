#pragma once
// Scene nodes of the 3D drawing tool. Every node that shows a polyline follows the local-origin
// pattern: an osg::MatrixTransform translated to the polyline's first vertex over one osg::Geode
// with one osg::Geometry whose single-precision vertices are (vertex - origin), subtracted in
// double, one DrawArrays over all of them and one colour bound overall. So georeferenced (or merely
// large) coordinates keep their precision in the scene.
//
// "On top" state: lighting off and a depth function ALWAYS without depth writes, so drawn lines
// stay visible through the cloud. Builders return the new transform and add it nowhere.
#include "DrawingGeometry.h"

#include "scene/OsgEigen.h"

#include <osg/Geode>
#include <osg/Matrixd>
#include <osg/MatrixTransform>
#include <osg/Vec3d>
#include <osg/Vec4f>
#include <osg/ref_ptr>

#include <Eigen/Core>

#include <string>

namespace draw3d {

using morvane::toEigen;
using morvane::toOsg;

// The translucent square of the drawing plane: side 4 * radius, centred on `point`, turned onto
// `normal`; drawn in the transparent bin, depth tested without depth writes. Transform named "0".
osg::ref_ptr<osg::MatrixTransform> createDrawingPlane(const Eigen::Vector3d& point,
                                                      const Eigen::Vector3d& normal, double radius);

// The white highlight (line width 10) of the polyline whose index the node name `name` gives; null
// when the name is no index of `polylines` (a foreign or stale name is not an error).
osg::ref_ptr<osg::MatrixTransform> createLineHighlight(const std::string& name, const Polylines& polylines);

// A closed loop (LINE_LOOP, width 5, on top) in `colour`; null for an empty polyline.
osg::ref_ptr<osg::MatrixTransform> createCircleNode(const Polyline& polyline, const osg::Vec4f& colour);

// An open polyline (LINE_STRIP, width 5, on top) in `colour`; null for an empty polyline.
osg::ref_ptr<osg::MatrixTransform> createPolylineNode(const Polyline& polyline, const osg::Vec4f& colour);

// The vertices of a polyline as points of size 15 (distance attenuated) in `colour`; with `onTop`
// the Geode gets the on-top state, otherwise lighting off only. An empty polyline gives a node
// without vertices at the origin.
osg::ref_ptr<osg::MatrixTransform> createVertexPointsNode(const Polyline& polyline, const osg::Vec4f& colour,
                                                          bool onTop);

// The rubber band between window corners (x1, y1) and (x2, y2), pixels: one translucent red quad
// (1, 0, 0, 0.4), lighting off, blending on, node mask 0x80000000 so picks never hit it. Drawn by
// the handler's window-space camera.
osg::ref_ptr<osg::Geode> createRubberBand(float x1, float y1, float x2, float y2);

// The Geode under a node built here.
osg::Geode* geodeOf(osg::MatrixTransform* node);

} // namespace draw3d
