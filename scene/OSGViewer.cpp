#include "OSGViewer.h"

#include "CameraCenterHandler.h"
#include "HUDAxis.h"
#include "PointShader.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QtDebug>

#include <osg/ComputeBoundsVisitor>
#include <osgGA/StateSetManipulator>
#include <osgViewer/ViewerEventHandlers>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

OSGViewer::ToolInstaller& installerSlot() {
    static OSGViewer::ToolInstaller installer;
    return installer;
}

int atLeastOne(double v) {
    return std::max(1, static_cast<int>(v));
}

} // namespace

void OSGViewer::setDefaultSurfaceFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void OSGViewer::setToolInstaller(ToolInstaller installer) {
    installerSlot() = std::move(installer);
}

const OSGViewer::ToolInstaller& OSGViewer::toolInstaller() {
    return installerSlot();
}

OSGViewer::OSGViewer(QWidget* parent) : QOpenGLWidget(parent) {
    // A view of zero width or height is given one pixel: the graphics window's resize handling divides
    // by its height to keep the aspect ratio.
    graphicsWindow =
        new osgViewer::GraphicsWindowEmbedded(x(), y(), std::max(1, width()), std::max(1, height()));
    // Matrices reach the point shader as OpenSceneGraph's model-view/projection uniforms. Vertex
    // attribute aliasing stays off: with it every geometry without a program of its own (sketches,
    // markers, outlines, the corner axis) would lose its colour array on Mesa.
    graphicsWindow->getState()->setUseModelViewAndProjectionUniforms(true);

    viewer = new osgViewer::Viewer;
    devicePixelRatio = QApplication::desktop()->devicePixelRatio();
    manipulator = new osgGA::TrackballManipulator;
    perspective = true;
    setFocusPolicy(Qt::StrongFocus);

    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    camera->setViewport(0, 0, atLeastOne(width() * devicePixelRatio),
                        atLeastOne(height() * devicePixelRatio));
    camera->setClearColor(osg::Vec4(0.0f, 0.31f, 0.42f, 1.0f));
    // A point is drawn at its pixel size whatever its bound: small-feature culling would drop a
    // one-point cloud, or a slice seen from afar, whose bound covers less than two pixels.
    camera->setCullingMode(camera->getCullingMode() & ~osg::CullSettings::SMALL_FEATURE_CULLING);
    setProjection(camera.get(), true);
    camera->setGraphicsContext(graphicsWindow.get());
    camera->getOrCreateStateSet()->setGlobalDefaults();
    viewer->setCamera(camera.get());
    viewer->setCameraManipulator(manipulator.get(), true);
    // Escape reaches the handlers under its own code; nothing may end the viewer's frame loop.
    viewer->setKeyEventSetsDone(0);
    viewer->setQuitEventSetsDone(false);

    setMouseTracking(true);
    viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    // A single-threaded viewer would otherwise pin the calling (GUI) thread to the first processor,
    // and every thread started from it afterwards (Qt's pool: loads, conversions, analyses) inherits
    // that, so all background work would share one core.
    viewer->setUseConfigureAffinity(false);
    viewer->realize();

    hudAxis = new HUDAxis;
    hudAxis->setNodeMask(0x80000000);
    hudAxis->setMainCamera(camera.get());

    root = new osg::Group;
    root->addChild(hudAxis.get());

    cameraMovementCallback = new CameraMovementCallback(camera.get(), 0.5);

    cloudGroup = new osg::Group;
    sliceGroup = new osg::Group;
    sketchGroup = new osg::Group;
    segmentationGroup = new osg::Group;
    highlightGroup = new osg::Group;
    cloudGroup->setUpdateCallback(cameraMovementCallback.get());
    applyPointShader(cloudGroup);
    sliceGroup->setUpdateCallback(cameraMovementCallback.get());
    applyPointShader(sliceGroup);
    segmentationGroup->setUpdateCallback(cameraMovementCallback.get());
    applyPointShader(segmentationGroup);
    root->addChild(cloudGroup.get());
    root->addChild(sliceGroup.get());
    root->addChild(sketchGroup.get());
    root->addChild(segmentationGroup.get());
    root->addChild(highlightGroup.get());

    viewer->setSceneData(root.get());
    root->getOrCreateStateSet()->setMode(GL_LIGHTING,
                                         osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    // Square points: smoothing (round, antialiased points), which osg::Point switches on when set with
    // its modes, makes a software-rendered frame of a large cloud about four times slower.
    root->getOrCreateStateSet()->setMode(GL_POINT_SMOOTH,
                                         osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);

    initHandlers(viewer.get());
}

OSGViewer::~OSGViewer() {
    // Closing the viewer's graphics window deletes the scene's GL objects: do that in our own context,
    // never in whichever context happens to be current. A view that was never shown has no context and
    // no GL objects; closing it without GL calls matters, because the scene graph would otherwise set
    // up its per-context GL entry points without a context and hand those broken entry points to the
    // next view that reuses the context number.
    const bool current = context() != nullptr;
    if (current)
        makeCurrent();
    else
        graphicsWindow->close(false);
    manipulator = nullptr;
    highlightGroup = nullptr;
    segmentationGroup = nullptr;
    sketchGroup = nullptr;
    sliceGroup = nullptr;
    cloudGroup = nullptr;
    root = nullptr;
    hudAxis = nullptr;
    viewer = nullptr; // releases the handlers with its handler list
    graphicsWindow = nullptr;
    cameraMovementCallback = nullptr;
    if (current) doneCurrent();
}

void OSGViewer::initHandlers(osgViewer::Viewer* target) {
    target->addEventHandler(new osgGA::StateSetManipulator(target->getCamera()->getOrCreateStateSet()));
    target->addEventHandler(new osgViewer::StatsHandler);
    const ToolInstaller& installer = toolInstaller();
    if (!installer) return;
    try {
        installer(*this);
    } catch (const std::exception& e) {
        qWarning() << "工具初始化失败:" << e.what();
    } catch (...) {
        qWarning() << "工具初始化失败!";
    }
}

void OSGViewer::registerHandler(osgGA::GUIEventHandler* handler,
                                std::initializer_list<osg::Node*> helperNodes) {
    osg::ref_ptr<osgGA::GUIEventHandler> keep = handler;
    for (osg::Node* node : helperNodes)
        if (node) root->addChild(node);
    if (handler) viewer->addEventHandler(handler);
}

void OSGViewer::applyPointShader(osg::ref_ptr<osg::Group> group) {
    PointShader::apply(group.get(), static_cast<float>(devicePixelRatio));
}

osg::ref_ptr<osg::Uniform> OSGViewer::createUniformArray(osg::Uniform::Type type, const char* name,
                                                         unsigned int count) {
    return PointShader::createUniformArray(type, name, count);
}

void OSGViewer::setColorMode(int mode, bool on) {
    if (!on) return;
    PointShader::setColorMode(cloudGroup->getStateSet(), mode);
    PointShader::setColorMode(sliceGroup->getStateSet(), mode);
}

void OSGViewer::setProjection(osg::Camera* camera, bool perspectiveOn) {
    if (!camera) return;
    perspective = perspectiveOn;
    // The graphics window's size is the reference its resize handling scales the projection from.
    const osg::GraphicsContext::Traits* traits = graphicsWindow->getTraits();
    const double aspect = static_cast<double>(std::max(1, traits->width)) / std::max(1, traits->height);

    if (perspectiveOn) {
        camera->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
        camera->setNearFarRatio(0.000003);
        camera->setProjectionMatrixAsPerspective(45.0, aspect, 0.1, 10000.0);
        manipulator->setMinimumDistance(0.1, false);
        return;
    }

    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setNearFarRatio(0.001);
    double r = -1.0;
    osg::ComputeBoundsVisitor bounds;
    cloudGroup->accept(bounds);
    const osg::BoundingBox& box = bounds.getBoundingBox();
    if (box.valid()) {
        r = box.radius();
    } else if (cloudGroup->getBound().valid()) {
        r = cloudGroup->getBound().radius();
    } else {
        // No cloud: the extent of whatever else the scene holds, else a small default.
        osg::Vec3d centre;
        sceneSphere(centre, r);
    }
    r = std::max(r, MinimumViewRadius);
    // Fitting puts the eye 3r * sqrt(3) (about 5.2 r) from the scene's centre: the far plane must reach
    // past the scene's far side, which for a scene over about 1.6 km across lies beyond 10 km.
    osg::Vec3d sceneCentre;
    double sceneRadius = 0.0;
    sceneSphere(sceneCentre, sceneRadius);
    const double zFar = std::max(10000.0, 8.0 * std::max(r, sceneRadius));
    camera->setProjectionMatrixAsOrtho(-r * aspect, r * aspect, -r, r, 0.1, zFar);
    manipulator->setMinimumDistance(0.2, false);
}

void OSGViewer::sceneSphere(osg::Vec3d& centre, double& radius) const {
    const osg::BoundingSphere& bound = root->getBound();
    if (bound.valid() && std::isfinite(bound.radius())) {
        centre = bound.center();
        radius = std::max<double>(bound.radius(), MinimumViewRadius);
    } else {
        centre = osg::Vec3d();
        radius = MinimumViewRadius;
    }
}

void OSGViewer::setViewDirection(const osg::Vec3d& requested) {
    osg::Vec3d direction = requested;
    if (!(direction.length2() > 0.0) || !std::isfinite(direction.length2()))
        direction = osg::Vec3d(-1.0, -1.0, 1.0);
    osg::Vec3d centre;
    double r = 0.0;
    sceneSphere(centre, r);
    const osg::Vec3d eye = centre + direction * (3.0 * r);
    osg::Vec3d up(0.0, 0.0, 1.0);
    // Straight down or up the +Z up vector has no meaning; keep north (+Y) up on screen.
    if ((direction ^ up).length() <= 1e-9 * direction.length()) up = osg::Vec3d(0.0, 1.0, 0.0);
    manipulator->setAutoComputeHomePosition(false);
    manipulator->setHomePosition(eye, centre, up);
    manipulator->home(0.0);
    viewer->setCameraManipulator(manipulator.get(), true);
}

void OSGViewer::fitView() {
    if (!perspective) setProjection(getCamera(), false);
    setViewDirection(osg::Vec3d(-1.0, -1.0, 1.0));
}

int OSGViewer::mapKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Space:
        return KeySpace;
    case Qt::Key_Escape:
        return KeyEscape;
    case Qt::Key_W:
        return KeyW;
    case Qt::Key_S:
        return KeyS;
    case Qt::Key_A:
        return KeyA;
    case Qt::Key_D:
        return KeyD;
    case Qt::Key_Q:
        return KeyQ;
    case Qt::Key_E:
        return KeyE;
    case Qt::Key_R:
        return KeyR;
    case Qt::Key_F:
        return KeyF;
    case Qt::Key_O:
        return KeyO;
    case Qt::Key_P:
        return KeyP;
    default:
        return 0;
    }
}

int OSGViewer::mapModifiers(Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (relevant == Qt::ShiftModifier) return osgGA::GUIEventAdapter::MODKEY_SHIFT;  // both shift bits: 3
    if (relevant == Qt::ControlModifier) return osgGA::GUIEventAdapter::MODKEY_CTRL; // both control bits: 12
    return 0;
}

bool OSGViewer::event(QEvent* e) {
    const bool result = QOpenGLWidget::event(e);
    // Continuous repainting drives the frames: handlers' animations and the movement callback need them.
    update();
    return result;
}

void OSGViewer::mousePressEvent(QMouseEvent* e) {
    mouseButton = static_cast<int>(e->button());
    mouseModifiers = static_cast<int>(e->modifiers());
    osgButton = 0;
    if (e->button() == Qt::MiddleButton && !segmentToolActive) {
        if (e->modifiers() == Qt::NoModifier)
            osgButton = 1; // rotate
        else if (e->modifiers() == Qt::ShiftModifier)
            osgButton = 2; // pan
    }
    graphicsWindow->getEventQueue()->mouseButtonPress(static_cast<float>(e->x() * devicePixelRatio),
                                                      static_cast<float>(e->y() * devicePixelRatio),
                                                      static_cast<unsigned int>(osgButton));
}

void OSGViewer::mouseReleaseEvent(QMouseEvent* e) {
    mouseButton = static_cast<int>(e->button());
    mouseModifiers = static_cast<int>(e->modifiers());
    graphicsWindow->getEventQueue()->mouseButtonRelease(static_cast<float>(e->x() * devicePixelRatio),
                                                        static_cast<float>(e->y() * devicePixelRatio),
                                                        static_cast<unsigned int>(osgButton));
    osgButton = 0;
}

void OSGViewer::mouseMoveEvent(QMouseEvent* e) {
    graphicsWindow->getEventQueue()->mouseMotion(static_cast<float>(e->x() * devicePixelRatio),
                                                 static_cast<float>(e->y() * devicePixelRatio));
}

void OSGViewer::wheelEvent(QWheelEvent* e) {
    if (segmentToolActive) return;
    const int delta = e->angleDelta().y();
    if (perspective) {
        graphicsWindow->getEventQueue()->mouseScroll(delta <= 0 ? osgGA::GUIEventAdapter::SCROLL_UP
                                                                : osgGA::GUIEventAdapter::SCROLL_DOWN);
    } else {
        zoomOrthographic(delta);
    }
}

void OSGViewer::zoomOrthographic(int wheelDelta) {
    osg::Camera* camera = getCamera();
    double left = 0, right = 0, bottom = 0, top = 0, zNear = 0, zFar = 0;
    if (!camera->getProjectionMatrixAsOrtho(left, right, bottom, top, zNear, zFar)) return;
    double w = right - left;
    double h = top - bottom;
    if (!(w > 0.0) || !(h > 0.0)) return;
    const double aspect = w / h;
    if (wheelDelta > 0) {
        w /= 1.1;
        h /= 1.1;
    } else {
        w *= 1.1;
        h *= 1.1;
    }
    if (w < 1.0) {
        w = 1.0;
        h = 1.0 / aspect;
    }
    if (h < 1.0) {
        h = 1.0;
        w = aspect;
    }
    if (w > 100000.0) {
        w = 100000.0;
        h = 100000.0 / aspect;
    }
    if (h > 100000.0) {
        h = 100000.0;
        w = aspect * 100000.0;
    }
    const double cx = (left + right) / 2.0;
    const double cy = (bottom + top) / 2.0;
    camera->setProjectionMatrixAsOrtho(cx - w / 2.0, cx + w / 2.0, cy - h / 2.0, cy + h / 2.0, zNear, zFar);
}

void OSGViewer::queueKey(QKeyEvent* e, bool press) {
    // Auto-repeat sends release/press pairs while a key is held; the handlers want the key held.
    if (e->isAutoRepeat()) return;
    if (press) {
        switch (e->key()) {
        case Qt::Key_1:
            setColorMode(PointShader::Intensity, true);
            break;
        case Qt::Key_2:
            setColorMode(PointShader::Rgb, true);
            break;
        case Qt::Key_3:
            setColorMode(PointShader::GreyFromRgb, true);
            break;
        case Qt::Key_4:
            setColorMode(PointShader::Classification, true);
            break;
        default:
            break;
        }
    }
    osgGA::EventQueue* queue = graphicsWindow->getEventQueue();
    const int code = mapKey(e->key());
    osgGA::GUIEventAdapter* ev = press ? queue->keyPress(code) : queue->keyRelease(code);
    if (ev) ev->setModKeyMask(mapModifiers(e->modifiers()));
}

void OSGViewer::keyPressEvent(QKeyEvent* e) {
    queueKey(e, true);
}

void OSGViewer::keyReleaseEvent(QKeyEvent* e) {
    queueKey(e, false);
}

void OSGViewer::focusOutEvent(QFocusEvent* e) {
    // A roaming key held while the view loses the focus never sends its release here: forget the held
    // keys at once, so the camera stops with the next frame. (Queuing releases instead would hand every
    // tool a key-up it never saw pressed.)
    if (cameraCenterHandler) cameraCenterHandler->keyBits.reset();
    QOpenGLWidget::focusOutEvent(e);
}

void OSGViewer::initializeGL() {}

void OSGViewer::resizeGL(int w, int h) {
    const int pw = atLeastOne(w * devicePixelRatio);
    const int ph = atLeastOne(h * devicePixelRatio);
    graphicsWindow->getEventQueue()->windowResize(x(), y(), pw, ph);
    graphicsWindow->resized(x(), y(), pw, ph);
    getCamera()->setViewport(0, 0, atLeastOne(width() * devicePixelRatio),
                             atLeastOne(height() * devicePixelRatio));
}

void OSGViewer::paintGL() {
    graphicsWindow->setDefaultFboId(defaultFramebufferObject());
    try {
        viewer->frame();
    } catch (const std::exception& e) {
        qWarning() << e.what();
    } catch (...) {
        qWarning() << "渲染错误!";
    }
}
