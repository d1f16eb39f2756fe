#pragma once
// The horizontal slicing tool. Switched on, it shows a translucent horizontal square through the
// centre of the loaded clouds; the user presses the left button and moves the mouse to move the
// square in height (the point shader colours the slab around it live), and a right-button release
// cuts one slice per cloud ("平面切片"). The floating slice panel switches it and sets its thickness.
//
// The static helpers (plane square, outline, picking, drag distance) are shared with the three-point
// tool. GUI thread only (viewer event traversal and the panel's signals).
#include "scene/ToolBaseHandle.h"

#include <QString>

#include <osg/Array>
#include <osg/Camera>
#include <osg/MatrixTransform>
#include <osg/Vec3d>

#include <vector>

namespace osgViewer {
class View;
}

class PlaneCreatorHandle : public ToolBaseHandle {
public:
    explicit PlaneCreatorHandle(OSGViewer* owner);

    // Left push starts a drag (anywhere; no hit on the square needed), pointer motion moves the square
    // while dragging and outlines it while hovering, a left release ends the drag, a right release
    // cuts at the square. Always returns false, so the event goes on to later handlers.
    bool handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;
    // On: the usage line and the square (an existing square is kept, not doubled); the slab colouring
    // follows it. Off: the squares and their corners go.
    void onActivated(bool on) override;

    // The slab thickness in centimetres from the panel's text (0 when it is not a number). While the
    // tool is on, logs the new value and moves the shader's slab to it.
    void setThickness(const QString& text);

    // Builds the square through the centre of the clouds' bounding sphere, half side = its radius, and
    // appends it with its corners. With no cloud, a 2 x 2 square at the origin.
    void createPlane();

    // True, with `plane` set to the square's transform, when the pointer of `ea` is over a square of
    // `planeGroup`. Only the plane group is intersected, so hovering costs nothing per cloud point.
    static bool pickPlane(osgViewer::View* view, osg::Group* planeGroup, const osgGA::GUIEventAdapter& ea,
                          osg::ref_ptr<osg::Node>& plane);

    // ---- shared with the three-point tool ----
    // A translucent yellow square: a transform named "0" translated to `centre`, one quad with the
    // corners -u-v, u-v, u+v, -u+v relative to it (single precision). `corners` receives the corners
    // in world (scene) coordinates, double precision.
    static osg::ref_ptr<osg::MatrixTransform> createPlaneNode(const osg::Vec3d& centre, const osg::Vec3d& u,
                                                              const osg::Vec3d& v,
                                                              osg::ref_ptr<osg::Vec3dArray>& corners);
    // Adds the closed white outline of the square with these corners to `helper`.
    static void addPlaneOutline(osg::Group* helper, const osg::Vec3dArray& corners);
    // Centre and radius of the bounding sphere of the view's cloud group; (0, 0, 0) and -1 when there is
    // no cloud.
    static void cloudSphere(const OSGViewer* view, osg::Vec3d& centre, double& radius);
    // Window position of the pointer with the origin at the bottom-left (what picking takes), whatever
    // the event's y orientation.
    static void windowPosition(const osgGA::GUIEventAdapter& ea, double& x, double& y);
    // How far (scene units) a drag step from (lastX, lastY) to the event's position moves a plane along
    // `normal`: 0.01 per pixel of pointer motion along the direction in which the normal points on
    // screen, so the plane follows the mouse (up on screen raises a horizontal plane). When the normal
    // points almost along the line of sight, moving the mouse up moves the plane along the normal.
    static double dragDistance(const osgGA::GUIEventAdapter& ea, float lastX, float lastY,
                               const osg::Camera* camera, const osg::Vec3d& normal);
    // Moves the tool's square (the transform that is the first child of `planeGroup`) and its corner
    // record by `move`; false when there is no square to move.
    static bool moveSquare(osg::Group* planeGroup, std::vector<osg::ref_ptr<osg::Vec3dArray>>& cornerArrays,
                           const osg::Vec3d& move);

    // The cut: the plane point (mean of the square's corners), the normal and the thickness of the
    // tool, one slice per cloud. Nothing without a square.
    void cut();

    static constexpr double DragMetresPerPixel = 0.01;

    osg::ref_ptr<osg::Group> planeGroup;
    std::vector<osg::ref_ptr<osg::Vec3dArray>> cornerArrays;
    bool dragging = false;
    float lastX = 0.0f;
    float lastY = 0.0f;
    int thickness = 20; // centimetres

protected:
    ~PlaneCreatorHandle() override;

private:
    void dragStep(const osgGA::GUIEventAdapter& ea);
    void updateSlab();
};
