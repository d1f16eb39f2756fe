#pragma once
// Picking a drawn or slice point under the mouse among the nodes of one scene group: the vertex of
// any geometry below the group (whose vertex array is an osg::Vec3Array, whatever it draws: points,
// lines) nearest to the pick ray (perpendicular distance at most `tolerance`, metres), where the view
// draws it (the point walk of scene/PointNode.h, its transforms combined). Among equally near
// vertices the first the walk meets wins (children in order), so of two nodes drawing the same vertex
// the one that comes first in the group is taken. Only what is drawn counts: nodes with a node mask
// of 0 (hidden) and overlay cameras are skipped.
#include <osg/Node>
#include <osg/Vec3d>
#include <osg/ref_ptr>

namespace osg {
class Camera;
class Group;
} // namespace osg
namespace osgGA {
class GUIEventAdapter;
}
namespace osgViewer {
class View;
}

// Window position (x, y; device pixels, origin bottom left) of the view's main camera. On a hit,
// `node` becomes the osg::Geode below the group that holds the vertex and `point` the vertex in
// world coordinates, and true is returned; otherwise both stay as they were.
bool pickPointUnderNode(osg::Camera* camera, osg::Group* group, double x, double y,
                        osg::ref_ptr<osg::Node>& node, osg::Vec3d& point, float tolerance);
bool pickPointUnderNode(osgViewer::View* view, osg::Group* group, const osgGA::GUIEventAdapter& ea,
                        osg::ref_ptr<osg::Node>& node, osg::Vec3d& point, float tolerance = 0.1f);
