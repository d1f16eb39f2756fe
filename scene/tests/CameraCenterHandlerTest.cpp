#include "CameraCenterHandler.h"
#include "ViewTestSupport.h"
#include "testing/EventWait.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <osg/Depth>
#include <osg/io_utils>

#include <vector>

namespace {

std::vector<QString>& capturedInfo() {
    static std::vector<QString> lines;
    return lines;
}

void captureInfo(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtInfoMsg) capturedInfo().push_back(message);
}

::testing::AssertionResult near(const osg::Vec3d& actual, const osg::Vec3d& expected,
                                double tolerance = 1e-6) {
    if ((actual - expected).length() <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual << ") is not (" << expected << ")";
}

// A view that is never shown: a 200 x 200 viewport, the camera following the manipulator by hand (no
// frames run), and a camera-centre handler fed with synthetic events.
class CameraCenterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        view.getCamera()->setViewport(0, 0, 200, 200);
        view.getCamera()->setProjectionMatrixAsPerspective(45.0, 1.0, 0.1, 1000.0);
        handler = new CameraCenterHandler(&view);
        view.cameraCenterHandler = handler.get();
        view.registerHandler(handler.get(), {handler->markerGroup.get()});
    }

    void look(const osg::Vec3d& eye, const osg::Vec3d& centre, const osg::Vec3d& up) {
        view.manipulator->setTransformation(eye, centre, up);
        syncCamera();
    }
    void syncCamera() { view.getCamera()->setViewMatrix(view.manipulator->getInverseMatrix()); }

    osg::Vec3d windowOf(const osg::Vec3d& world) const {
        osg::Camera* camera = view.getCamera();
        return world * camera->getViewMatrix() * camera->getProjectionMatrix() *
               camera->getViewport()->computeWindowMatrix();
    }

    void send(osgGA::GUIEventAdapter::EventType type, double time, int key = 0, double x = 0, double y = 0) {
        osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
        ea->setEventType(type);
        ea->setTime(time);
        ea->setKey(key);
        ea->setX(static_cast<float>(x));
        ea->setY(static_cast<float>(y));
        EXPECT_FALSE(handler->handle(*ea, *view.viewer)); // never consumes an event
    }
    void frame(double time) { send(osgGA::GUIEventAdapter::FRAME, time); }
    void release(const osg::Vec3d& window, double time, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        view.mouseButton = static_cast<int>(button);
        view.mouseModifiers = static_cast<int>(mods);
        send(osgGA::GUIEventAdapter::RELEASE, time, 0, window.x(), window.y());
    }

    osg::Vec3d eye() const {
        osg::Vec3d e, c, u;
        view.manipulator->getTransformation(e, c, u);
        return e;
    }
    osg::Vec3d centre() const {
        osg::Vec3d e, c, u;
        view.manipulator->getTransformation(e, c, u);
        return c;
    }

    TestView view;
    osg::ref_ptr<CameraCenterHandler> handler;
};

} // namespace

TEST_F(CameraCenterFixture, ShiftLeftReleaseOnAPointAnimatesTheCentreThereWithoutTurning) {
    view.cloudGroup->addChild(makeCloud({{{0, 0, 0}, {1, 1, 1, 1}}, {{3, 1, 0}, {1, 1, 1, 1}}}));
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const osg::Vec3d startEye = eye();

    capturedInfo().clear();
    QtMessageHandler previous = qInstallMessageHandler(captureInfo);
    release(windowOf({3, 1, 0}), 1.0, Qt::LeftButton, Qt::ShiftModifier);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(handler->animating);
    EXPECT_TRUE(near(handler->animationTarget, {3, 1, 0}, 1e-5));
    EXPECT_TRUE(near(handler->animationStart, {0, 0, 0}));
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
    ASSERT_EQ(capturedInfo().size(), 1u);
    EXPECT_EQ(capturedInfo().front(),
              QStringLiteral("设置相机旋转中心  X: 3.000000 ,Y: 1.000000 ,Z: 0.000000"));

    frame(1.25); // half the animation time: half the way
    EXPECT_TRUE(near(centre(), {1.5, 0.5, 0}, 1e-5));
    frame(1.5); // done: the centre is on the point, the eye moved by the same vector
    EXPECT_TRUE(near(centre(), {3, 1, 0}, 1e-5));
    EXPECT_TRUE(near(eye(), startEye + osg::Vec3d(3, 1, 0), 1e-5));
    EXPECT_TRUE(handler->animating);
    frame(1.6); // one more frame switches the animation off
    EXPECT_FALSE(handler->animating);
    EXPECT_FLOAT_EQ(handler->animationProgress, 0.0f);
    EXPECT_TRUE(near(centre(), {3, 1, 0}, 1e-5));
}

TEST_F(CameraCenterFixture, TheLoggedCentreIsInFileCoordinates) {
    view.sceneShift.adoptFromBounds({500000, 4000000, 10}, {500100, 4000100, 20});
    ASSERT_TRUE(view.sceneShift.isSet());
    view.cloudGroup->addChild(makeCloud({{{2, 0, 0}, {1, 1, 1, 1}}}));
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    capturedInfo().clear();
    QtMessageHandler previous = qInstallMessageHandler(captureInfo);
    release(windowOf({2, 0, 0}), 1.0, Qt::LeftButton, Qt::ShiftModifier);
    qInstallMessageHandler(previous);
    const osg::Vec3d world = view.sceneShift.toWorld({2, 0, 0});
    ASSERT_EQ(capturedInfo().size(), 1u);
    EXPECT_EQ(capturedInfo().front(), QStringLiteral("设置相机旋转中心  X: %1 ,Y: %2 ,Z: %3")
                                          .arg(world.x(), 0, 'f', 6)
                                          .arg(world.y(), 0, 'f', 6)
                                          .arg(world.z(), 0, 'f', 6));
}

TEST_F(CameraCenterFixture, OverEmptyBackgroundTheCentreIsThePointAtWindowDepthHalf) {
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const osg::Vec3d at(40, 150, 0);
    release(at, 2.0, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_TRUE(handler->animating);
    const osg::Vec3d back = windowOf(handler->animationTarget);
    EXPECT_NEAR(back.x(), 40, 1e-6);
    EXPECT_NEAR(back.y(), 150, 1e-6);
    EXPECT_NEAR(back.z(), 0.5, 1e-6);
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
}

TEST_F(CameraCenterFixture, OtherButtonsModifiersOrADisabledHandlerLeaveTheCentre) {
    view.cloudGroup->addChild(makeCloud({{{3, 1, 0}, {1, 1, 1, 1}}}));
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
    } cases[] = {
        {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, true},
        {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::NoModifier, true},
        {Qt::MiddleButton, Qt::ShiftModifier, true},
        {Qt::LeftButton, Qt::ShiftModifier, false}, // the segment tool is on
    };
    for (const auto& c : cases) {
        handler->enabled = c.enabled;
        release(windowOf({3, 1, 0}), 1.0, c.button, c.modifiers);
        EXPECT_FALSE(handler->animating) << c.button << " " << int(c.modifiers);
        EXPECT_EQ(handler->markerGroup->getNumChildren(), 0u);
    }
}

TEST_F(CameraCenterFixture, AViewOfZeroHeightDoesNotPick) {
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    view.getCamera()->setViewport(0, 0, 200, 0);
    osg::Vec3d point(7, 7, 7);
    EXPECT_FALSE(CameraCenterHandler::pickFallback(view.viewer.get(), 10, 0, point));
    EXPECT_EQ(point, osg::Vec3d(7, 7, 7));
    release({10, 0, 0}, 1.0, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_FALSE(handler->animating);
    EXPECT_TRUE(near(centre(), {0, 0, 0}));
}

TEST_F(CameraCenterFixture, RoamingKeysMoveTheCameraEveryFrameWhileHeld) {
    // Looking along +Y, +Z up: forward is +Y, right is +X.
    const osg::Vec3d startEye(0, -10, 0), startCentre(0, 0, 0), up(0, 0, 1);
    const double step = CameraCenterHandler::WalkStep, side = CameraCenterHandler::SideStep;
    const struct {
        std::vector<int> keys;
        osg::Vec3d eyeMove;
    } cases[] = {
        {{OSGViewer::KeyW}, {0, step, 0}},
        {{OSGViewer::KeyS}, {0, -step, 0}},
        {{OSGViewer::KeyA}, {-side, 0, 0}},
        {{OSGViewer::KeyD}, {side, 0, 0}},
        {{OSGViewer::KeyW, OSGViewer::KeyD}, {side, step, 0}},
        {{OSGViewer::KeyW, OSGViewer::KeyS}, {0, 0, 0}},
        {{OSGViewer::KeyR}, {0, 0, CameraCenterHandler::LiftStep}},
        {{OSGViewer::KeyF}, {0, 0, -CameraCenterHandler::LiftStep}},
    };
    for (const auto& c : cases) {
        look(startEye, startCentre, up);
        for (int key : c.keys)
            send(osgGA::GUIEventAdapter::KEYDOWN, 1.0, key);
        frame(1.0);
        syncCamera();
        EXPECT_TRUE(near(eye(), startEye + c.eyeMove, 1e-9)) << c.keys.size();
        EXPECT_TRUE(near(centre() - eye(), startCentre - startEye, 1e-9)); // not turned, same distance
        frame(1.02); // per frame, not per second: a second frame moves as far again
        EXPECT_TRUE(near(eye(), startEye + c.eyeMove * 2.0, 1e-9));
        for (int key : c.keys)
            send(osgGA::GUIEventAdapter::KEYUP, 1.03, key);
        EXPECT_TRUE(handler->keyBits.none());
        frame(1.04);
        EXPECT_TRUE(near(eye(), startEye + c.eyeMove * 2.0, 1e-9));
    }
}

TEST_F(CameraCenterFixture, AKeyHeldWhileTheHandlerIsOffDoesNotRoamAfterwards) {
    look({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    send(osgGA::GUIEventAdapter::KEYDOWN, 1.0, OSGViewer::KeyW);
    handler->enabled = false; // the segment tool takes over; W is released meanwhile
    frame(1.1);
    send(osgGA::GUIEventAdapter::KEYUP, 1.2, OSGViewer::KeyW);
    EXPECT_TRUE(near(eye(), {0, -10, 0}, 1e-9));
    handler->enabled = true;
    frame(1.3);
    frame(1.4);
    EXPECT_TRUE(near(eye(), {0, -10, 0}, 1e-9));
}

TEST_F(CameraCenterFixture, QAndETurnAboutTheEyeAroundTheUpVector) {
    look({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    send(osgGA::GUIEventAdapter::KEYDOWN, 1.0, OSGViewer::KeyQ);
    for (int i = 0; i < 900; ++i) // 900 frames of 0.1 degrees: a quarter turn to the left
        frame(1.0 + i * 0.01);
    osg::Vec3d direction = centre() - eye();
    direction.normalize();
    EXPECT_TRUE(near(eye(), {0, -10, 0}, 1e-6));
    EXPECT_TRUE(near(direction, {-1, 0, 0}, 1e-6));
    send(osgGA::GUIEventAdapter::KEYUP, 10.0, OSGViewer::KeyQ);
    send(osgGA::GUIEventAdapter::KEYDOWN, 10.0, OSGViewer::KeyE);
    frame(10.0);
    direction = centre() - eye();
    EXPECT_NEAR(std::atan2(direction.y(), direction.x()), osg::DegreesToRadians(180.0 - 0.1), 1e-6);
}

TEST_F(CameraCenterFixture, LookingStraightDownWWalksAlongTheScreensUp) {
    look({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    send(osgGA::GUIEventAdapter::KEYDOWN, 1.0, OSGViewer::KeyW);
    frame(1.0);
    EXPECT_TRUE(near(eye(), {0, 1, 10}, 1e-9));
    EXPECT_TRUE(near(centre(), {0, 1, 0}, 1e-9));
}

TEST_F(CameraCenterFixture, MarkersAndOutlineDisappearAboutASecondAfterTheFirstFrame) {
    handler->showCenterMarker({1, 2, 3});
    osg::ref_ptr<osg::Group> slice = makeCloud({{{0, 0, 0}, {1, 1, 1, 1}}, {{2, 4, 6}, {1, 1, 1, 1}}});
    handler->highlightNode(slice.get());
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 1u);

    frame(5.0); // countdowns start
    frame(5.9);
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 1u);
    frame(6.01);
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 0u);
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 0u);
    EXPECT_EQ(handler->markerShownTime, 0.0);

    // A new marker restarts its countdown from the next frame.
    frame(7.0);
    handler->showCenterMarker({1, 2, 3});
    frame(7.5);
    frame(8.4);
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
    frame(8.6);
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 0u);
}

TEST_F(CameraCenterFixture, OnlyAVisibleNodeWithBoundsIsOutlined) {
    osg::ref_ptr<osg::Group> slice = makeCloud({{{1, 1, 1}, {1, 1, 1, 1}}, {{3, 5, 2}, {1, 1, 1, 1}}});
    handler->highlightNode(slice.get());
    ASSERT_EQ(view.highlightGroup->getNumChildren(), 1u);

    slice->setNodeMask(0); // switched off in the model tree
    handler->highlightNode(slice.get());
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 0u);
    handler->highlightNode(nullptr);
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 0u);
    osg::ref_ptr<osg::Group> empty = new osg::Group;
    handler->highlightNode(empty.get());
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 0u);
    EXPECT_EQ(CameraCenterHandler::createBoundingBoxOutline(empty.get()), nullptr);

    handler->enabled = false; // the segment tool is on: no countdown either
    slice->setNodeMask(0xFFFFFFFF);
    handler->highlightNode(slice.get());
    frame(1.0);
    frame(3.0);
    EXPECT_EQ(view.highlightGroup->getNumChildren(), 1u);
}

TEST(CameraCenterShapes, OutlineIsTheTwelveEdgesOfTheBoxAroundItsCentre) {
    osg::ref_ptr<osg::Group> node = makeCloud({{{1, 1, 1}, {1, 1, 1, 1}}, {{3, 5, 2}, {1, 1, 1, 1}}});
    osg::ref_ptr<osg::MatrixTransform> outline = CameraCenterHandler::createBoundingBoxOutline(node.get());
    ASSERT_TRUE(outline);
    EXPECT_TRUE(near(outline->getMatrix().getTrans(), {2, 3, 1.5}));
    auto* geode = dynamic_cast<osg::Geode*>(outline->getChild(0));
    ASSERT_TRUE(geode);
    auto* geometry = geode->getDrawable(0)->asGeometry();
    auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray());
    ASSERT_EQ(vertices->size(), 8u);
    EXPECT_TRUE(near(osg::Vec3d((*vertices)[0]), {-1, -2, -0.5}));
    EXPECT_TRUE(near(osg::Vec3d((*vertices)[6]), {1, 2, 0.5}));
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    const osg::PrimitiveSet* lines = geometry->getPrimitiveSet(0);
    EXPECT_EQ(lines->getMode(), static_cast<GLenum>(GL_LINES));
    ASSERT_EQ(lines->getNumIndices(), 24u);
    // Every edge joins two corners that differ in exactly one coordinate.
    for (unsigned i = 0; i < 24; i += 2) {
        const osg::Vec3 d = (*vertices)[lines->index(i)] - (*vertices)[lines->index(i + 1)];
        const int differing = (d.x() != 0) + (d.y() != 0) + (d.z() != 0);
        EXPECT_EQ(differing, 1) << i;
    }
    auto* colors = dynamic_cast<osg::Vec4Array*>(geometry->getColorArray());
    ASSERT_EQ(colors->size(), 1u);
    EXPECT_EQ((*colors)[0], osg::Vec4(0, 1, 0, 1));
}

TEST(CameraCenterShapes, MarkerRingHasTwoVerticesPerStepAndIsDrawnOverEverything) {
    const struct {
        int segments;
        unsigned vertices;
    } cases[] = {{20, 42}, {3, 8}, {1, 8}, {-5, 8}};
    for (const auto& c : cases) {
        osg::ref_ptr<osg::AutoTransform> marker = CameraCenterHandler::createCenterMarker(
            {1, 2, 3}, 50, 45, {1, 1, 0, 0.5f}, {0, 0.8f, 0.8f, 0.5f}, c.segments);
        EXPECT_TRUE(near(marker->getPosition(), {1, 2, 3}));
        EXPECT_TRUE(marker->getAutoScaleToScreen());
        auto* geode = dynamic_cast<osg::Geode*>(marker->getChild(0));
        ASSERT_TRUE(geode);
        auto* geometry = geode->getDrawable(0)->asGeometry();
        auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray());
        ASSERT_EQ(vertices->size(), c.vertices) << c.segments;
        EXPECT_NEAR((*vertices)[0].length(), 45.0, 1e-4);
        EXPECT_NEAR((*vertices)[1].length(), 50.0, 1e-4);
        EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLE_STRIP));
        auto* depth =
            dynamic_cast<osg::Depth*>(geode->getStateSet()->getAttribute(osg::StateAttribute::DEPTH));
        ASSERT_TRUE(depth);
        EXPECT_EQ(depth->getFunction(), osg::Depth::ALWAYS);
        EXPECT_FALSE(depth->getWriteMask());
    }
}

// The real road: Qt input through the view's event queue and the viewer's frames.
class ShownCameraCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.exposed);
        handler = new CameraCenterHandler(shown.view.get());
        shown.view->cameraCenterHandler = handler.get();
        shown.view->registerHandler(handler.get(), {handler->markerGroup.get()});
        shown.look({0, 0, 10}, {0, 0, 0});
        shown.render();
    }
    osg::Vec3d centre() const {
        osg::Vec3d e, c, u;
        shown.view->manipulator->getTransformation(e, c, u);
        return c;
    }
    ShownView shown;
    osg::ref_ptr<CameraCenterHandler> handler;
};

TEST_F(ShownCameraCenterTest, ShiftClickOnACloudPointMovesTheRotationCentreThere) {
    shown.view->cloudGroup->addChild(makeCloud({{{2, 1, 0}, {1, 0, 0, 1}}, {{-2, -1, 0}, {0, 1, 0, 1}}}));
    shown.render();
    QTest::mouseClick(shown.view.get(), Qt::LeftButton, Qt::ShiftModifier, shown.pixelOf({2, 1, 0}));
    shown.render();
    EXPECT_TRUE(handler->animating);
    EXPECT_TRUE(near(handler->animationTarget, {2, 1, 0}, 1e-5));
    EXPECT_EQ(handler->markerGroup->getNumChildren(), 2u);
    // The animation advances with the frames: draw them until it has ended.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            shown.render();
            return !handler->animating;
        },
        5000));
    EXPECT_FALSE(handler->animating);
    EXPECT_TRUE(near(centre(), {2, 1, 0}, 1e-5));
}

TEST_F(ShownCameraCenterTest, LosingTheFocusStopsAHeldRoamingKey) {
    QTest::keyPress(shown.view.get(), Qt::Key_W);
    shown.render();
    EXPECT_TRUE(handler->keyBits.test(CameraCenterHandler::KeyBitW));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(shown.view.get(), &focusOut);
    EXPECT_TRUE(handler->keyBits.none());
    shown.render();
    const osg::Vec3d before = centre();
    shown.render();
    shown.render();
    EXPECT_TRUE(near(centre(), before, 1e-12));
    QTest::keyRelease(shown.view.get(), Qt::Key_W);
}
