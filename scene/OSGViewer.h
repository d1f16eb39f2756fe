#pragma once

#include "CameraMovementCallback.h"
#include "SceneShift.h"

#include <QOpenGLWidget>

#include <osg/Group>
#include <osg/Uniform>
#include <osg/ref_ptr>
#include <osgGA/TrackballManipulator>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <functional>
#include <initializer_list>

class QStandardItem;
class HUDAxis;
// Handlers of the tool libraries, which depend on this one; the application's tool installer creates
// them (see setToolInstaller).
class CameraCenterHandler;
class PlaneCreatorHandle;
class PlaneCreatorThreeHandle;
class CadTransformHandle;
class Segment_Handler;
class Draw3DHelperHandle;

// The 3D view: an OpenGL widget that embeds one single-threaded osgViewer::Viewer, owns the scene root
// with the scene groups every other part of the program fills, the trackball manipulator and the
// event handlers, turns Qt input into scene-graph events and draws one viewer frame per paint. Other
// code changes the scene only by adding, replacing or removing children of the groups, on the GUI
// thread, and receives input only through handlers registered here.
//
// Scene root children, in order: the corner axis (node mask 0x80000000, never picked), cloudGroup,
// sliceGroup, sketchGroup, segmentationGroup, highlightGroup, then the helper nodes of the handlers in
// registration order. The cloud, slice and segmentation groups carry the point shader and the camera
// movement callback. Scene units are metres; see sceneShift for large coordinates.
class OSGViewer : public QOpenGLWidget {
    Q_OBJECT
public:
    // Creates the tool handlers and registers each with registerHandler(), in this order:
    // CameraCenterHandler, PlaneCreatorHandle, PlaneCreatorThreeHandle, CadTransformHandle,
    // Segment_Handler, Draw3DHelperHandle, keeping each in its member below. The application sets it
    // once, before the first view is built; the view's constructor calls it last. Without an installer
    // (tests, tools) the view has only the state-set manipulator and the statistics handler.
    using ToolInstaller = std::function<void(OSGViewer&)>;
    static void setToolInstaller(ToolInstaller installer);
    static const ToolInstaller& toolInstaller();

    // Makes the OpenGL surface format the view needs the application's default: the core profile
    // flag, a 24-bit depth and an 8-bit stencil buffer, and no version request (Debian's
    // OpenSceneGraph draws with GL1/GL2 calls, which a core context of 3.2 or more refuses; with the
    // default version Mesa gives a 4.5 compatibility context). Call it before the QApplication exists.
    static void setDefaultSurfaceFormat();

    explicit OSGViewer(QWidget* parent = nullptr);
    ~OSGViewer() override;

    // Registers the built-in handlers, then runs the tool installer.
    void initHandlers(osgViewer::Viewer* viewer);
    // Adds the handler's helper nodes (null ones skipped) under the scene root, in the given order, then
    // adds the handler to the viewer, after every handler registered before it. The viewer offers each
    // event to the handlers in registration order, then to the camera manipulator.
    void registerHandler(osgGA::GUIEventHandler* handler, std::initializer_list<osg::Node*> helperNodes = {});

    // Point shader and colour modes.
    void applyPointShader(osg::ref_ptr<osg::Group> group);
    static osg::ref_ptr<osg::Uniform> createUniformArray(osg::Uniform::Type type, const char* name,
                                                         unsigned int count);
    // Switches the cloud and slice groups to colour mode `mode` (PointShader::ColorMode); nothing when
    // `on` is false. The segmentation group keeps its mode.
    void setColorMode(int mode, bool on);

    // Camera. setProjection: perspective (45 degrees) or orthographic with the extent of the cloud group;
    // the caller fits the view afterwards. setViewDirection: the eye at centre + 3r * direction of the
    // whole scene's bounding sphere, looking at its centre, +Z up (+Y up for the views straight down or
    // up). fitView: the oblique view (-1, -1, 1); in orthographic projection it also renews the extent.
    void setProjection(osg::Camera* camera, bool perspective);
    void setViewDirection(const osg::Vec3d& direction);
    void fitView();

    osg::Camera* getCamera() const { return viewer->getCamera(); }
    HUDAxis* getHudAxis() const { return hudAxis.get(); }

    // Scene-graph key codes the view sends for Qt keys; other keys are sent as 0.
    enum KeyCode {
        KeyEscape = 0x1FF01,
        KeyW = 0x1FF11,
        KeyS = 0x1FF12,
        KeyA = 0x1FF13,
        KeyD = 0x1FF14,
        KeyQ = 0x1FF15,
        KeyE = 0x1FF16,
        KeyR = 0x1FF17,
        KeyF = 0x1FF18,
        KeySpace = 0x1FF30,
        KeyO = 0x77, // the state-set manipulator's polygon-mode key ('w')
        KeyP = 0x73, // the statistics handler's key ('s')
    };
    static int mapKey(int qtKey);
    // 3 when exactly Shift is held, 12 when exactly Ctrl, else 0 (the scene graph's modifier mask).
    static int mapModifiers(Qt::KeyboardModifiers modifiers);

    osg::ref_ptr<CameraMovementCallback> cameraMovementCallback;
    CameraCenterHandler* cameraCenterHandler = nullptr;
    PlaneCreatorHandle* planeCreatorHandle = nullptr;
    PlaneCreatorThreeHandle* planeCreatorThreeHandle = nullptr;
    CadTransformHandle* cadTransformHandle = nullptr;
    Segment_Handler* segmentHandler = nullptr;
    int mouseButton = 0;    // Qt::MouseButton of the latest press or release in the view
    int mouseModifiers = 0; // Qt::KeyboardModifiers of that press or release

private:
    int osgButton = 0; // scene-graph button sent with the current press (1 rotate, 2 pan, 0 none)

public:
    Draw3DHelperHandle* draw3DHelperHandle = nullptr;
    bool segmentToolActive = false;            // middle button and wheel leave the camera alone while set
    QStandardItem* currentSliceItem = nullptr; // the model-tree item of the selected slice; not owned
    osg::ref_ptr<osgViewer::GraphicsWindowEmbedded> graphicsWindow;
    osg::ref_ptr<osgViewer::Viewer> viewer;
    osg::ref_ptr<osg::Group> root;
    osg::ref_ptr<osg::Group> cloudGroup;
    osg::ref_ptr<osg::Group> sliceGroup;
    osg::ref_ptr<osg::Group> sketchGroup;
    osg::ref_ptr<osg::Group> segmentationGroup;
    osg::ref_ptr<osg::Group> highlightGroup;
    double devicePixelRatio = 1.0; // the desktop's integer device pixel ratio, read once
    osg::ref_ptr<osgGA::TrackballManipulator> manipulator;
    bool perspective = true;

    // The one offset between file and scene coordinates (see SceneShift). The loader sets it with the
    // first cloud that has coordinates above 1e4 m; exporters subtract it again.
    SceneShift sceneShift;

    // Smallest radius (metres) that fitting and the orthographic extent use, so an empty or one-point
    // scene still gives a usable camera.
    static constexpr double MinimumViewRadius = 1.0;

signals:
    void onUpdateModelList();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    // Centre and radius of the whole scene's bound, with a usable fallback for an empty scene.
    void sceneSphere(osg::Vec3d& centre, double& radius) const;
    void queueKey(QKeyEvent* event, bool press);
    void zoomOrthographic(int wheelDelta);

    osg::ref_ptr<HUDAxis> hudAxis;
};
