/*
 * Collects a screen polygon: while active, each left press appends the event's window position to
 * `points` and swaps in a new outline node under a screen-space camera hung from `root`; a right
 * press ends the collection. The camera clears only depth and draws after the scene with an
 * identity view. Its orthographic projection is refreshed from the main camera's viewport on every
 * event, so outline vertices land on the pressed pixels. clearPolygon empties both the points and
 * the camera's children.
 */
#include "analysis/Segment_Handler.h"

#include "scene/OSGViewer.h"

#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Viewport>

Segment_Handler::Segment_Handler(int* pressedButton, OSGViewer* view)
    : root(new osg::Group), hudCamera(new osg::Camera), view(view), pressedButton(pressedButton) {
    root->setName("_segment_polygon_");
    hudCamera->setClearMask(GL_DEPTH_BUFFER_BIT);
    hudCamera->setRenderOrder(osg::Camera::POST_RENDER, 0);
    hudCamera->setAllowEventFocus(false);
    // The absolute frame ignores transforms above the camera, so with the identity view and the
    // ortho projection a vertex (x, y) lands on window pixel (x, y).
    hudCamera->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    hudCamera->setViewMatrix(osg::Matrixd::identity());
    root->addChild(hudCamera.get());
}

Segment_Handler::~Segment_Handler() = default;

bool Segment_Handler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&) {
    // Returning false lets the view's other handlers get the event.
    if (!active) return false;
    if (!view || !view->viewer) return false;
    // The outline is drawn in the main camera's window frame, whatever the view's size now is.
    if (const osg::Viewport* viewport = view->viewer->getCamera()->getViewport())
        hudCamera->setProjectionMatrixAsOrtho2D(0.0, viewport->width(), 0.0, viewport->height());
    if (ea.getEventType() != osgGA::GUIEventAdapter::PUSH) return false;
    // A null button record counts as no button, so the press is ignored.
    const int button = pressedButton ? *pressedButton : 0;
    if (button == Qt::LeftButton) {
        points.emplace_back(ea.getX(), ea.getY(), 0.0);
        // The outline is rebuilt whole for each vertex and swapped in, so the camera never holds
        // more than one outline node.
        osg::ref_ptr<osg::Geode> rebuilt = rebuildOutline(points);
        if (outline) hudCamera->removeChild(outline.get());
        hudCamera->addChild(rebuilt.get());
        outline = rebuilt;
        return true;
    }
    // A right press ends the collection but keeps the points and outline, and still passes the
    // event on.
    if (button == Qt::RightButton) active = false;
    return false;
}

osg::ref_ptr<osg::Geode> Segment_Handler::rebuildOutline(const std::vector<osg::Vec3d>& points) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(points.size());
    for (const osg::Vec3d& p : points)
        vertices->push_back(osg::Vec3(float(p.x()), float(p.y()), 0.f));
    geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(osg::Vec4(0.f, 1.f, 0.f, 1.f));
    geometry->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    // LINE_LOOP joins the last vertex back to the first; one vertex draws nothing, two draw a
    // single segment.
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, GLsizei(points.size())));
    geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(1.0f), osg::StateAttribute::ON);
    geode->addDrawable(geometry.get());
    return geode;
}

void Segment_Handler::clearPolygon() {
    points.clear();
    // Removing every child of the camera takes the outline node off the screen as well.
    hudCamera->removeChildren(0, hudCamera->getNumChildren());
    outline = nullptr;
}
