#pragma once
// The three-point vertical slicing tool. The user clicks three points on the clouds; the plane they
// span gives a horizontal direction, and the tool shows a translucent vertical square facing that
// direction through the centre of the clouds' bounding sphere. A left-button drag moves the square
// along its normal (the point shader colours the slab), a right-button release cuts one slice per
// cloud ("立面切片"). Three points on one line, or three points at one height, give no direction:
// the tool says so, forgets the picks and cuts nothing.
//
// GUI thread only (viewer event traversal and the panel's signals).
#include "scene/ToolBaseHandle.h"

#include <QString>

#include <osg/Array>
#include <osg/Vec3d>

#include <vector>

class PlaneCreatorThreeHandle : public ToolBaseHandle {
public:
    explicit PlaneCreatorThreeHandle(OSGViewer* owner);

    // Collecting: a left release over a cloud point (Shift alone excepted, which belongs to the
    // camera-centre handler) adds a pick with a red marker; the third builds the plane. Ready: left
    // push and release drag the square, a right release cuts. Pointer motion clears the markers and
    // outlines the square under the pointer. Always returns false.
    bool handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;
    // On: the usage line; nothing is built until three points are picked. Off: as reset().
    void onActivated(bool on) override;

    // The slab thickness in centimetres from the panel's text (0 when it is not a number); while on,
    // logs the new value and moves the shader's slab to it.
    void setThickness(const QString& text);
    // Back to the start: no square, no picks, normal (0, 0, 1), not ready, not dragging.
    void reset();
    // Builds the square for the current normal through the centre of the clouds' bounding sphere.
    void createPlane();
    // The cut at the square: mean of its corners, the normal, the thickness. Nothing while not ready.
    void cut();

    osg::ref_ptr<osg::Group> planeGroup;
    bool ready = false;
    bool dragging = false;
    std::vector<osg::Vec3d> picks; // scene coordinates
    osg::Vec3d normal;             // unit and horizontal once ready
    std::vector<osg::ref_ptr<osg::Vec3dArray>> cornerArrays;
    float lastX = 0.0f;
    float lastY = 0.0f;
    int thickness = 20; // centimetres

protected:
    ~PlaneCreatorThreeHandle() override;

private:
    void pickPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    void dragStep(const osgGA::GUIEventAdapter& ea);
    void updateSlab();
};
