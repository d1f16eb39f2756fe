#pragma once
// Collects the polygon of the screen-polygon segment tool: while it is active, every left press in
// the 3D view adds one vertex at the pressed window position, and the polygon's outline is drawn as
// a green closed line over the scene by a screen-space camera. A right press stops the collection
// (the points and the outline stay); the segment tool switches it on and off, reads the points and
// empties them when it ends.
//
// Frames: the points are window coordinates of the view's main camera as the viewer hands them to
// handlers (device pixels, origin bottom-left, y up), the frame of view x projection x window
// matrix; the outline camera projects the same frame, so outline and cut agree.
//
// Threads and lifetime: handle() runs inside the viewer's frame on the GUI thread; the tool touches
// the handler from GUI-thread slots between frames. The view creates one handler at start-up, hangs
// `root` under its scene root and keeps the handler registered for its whole life.
#include <QObject>

#include <osg/Camera>
#include <osg/Geode>
#include <osg/Group>
#include <osg/Vec3d>
#include <osg/ref_ptr>
#include <osgGA/GUIEventHandler>

#include <vector>

class OSGViewer;

class Segment_Handler : public QObject, public osgGA::GUIEventHandler {
    Q_OBJECT
public:
    // `pressedButton`: the view's record of the Qt mouse button of the latest press or release.
    Segment_Handler(int* pressedButton, OSGViewer* view);

    void setActive(bool on) { active = on; }
    bool isActive() const { return active; }

    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;
    using osgGA::GUIEventHandler::handle;

    // A new outline node of the points: a green LINE_LOOP through (x, y, 0) of each, unlit, width 1.
    static osg::ref_ptr<osg::Geode> rebuildOutline(const std::vector<osg::Vec3d>& points);

    // Forgets the polygon: empties the points and takes the outline off the screen.
    void clearPolygon();

    osg::ref_ptr<osg::Group> root;       // the handler's scene node; its only child is hudCamera
    osg::ref_ptr<osg::Camera> hudCamera; // screen-space camera drawn after the scene
    std::vector<osg::Vec3d> points;      // polygon vertices in window coordinates (z = 0), click order
    OSGViewer* view;                     // not owned
    int* pressedButton;                  // not owned
    bool active = false;
    osg::ref_ptr<osg::Geode> outline; // the outline under hudCamera, or null

protected:
    ~Segment_Handler() override;
};
