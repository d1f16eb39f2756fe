// 3D drawing through the main window, end to end under Xvfb, as a surveyor works: a room slice
// selected in the tree, "3D绘制" on, the "3D绘制工具" pannel's modes and actions, clicks in the view,
// "保存草图", the 2D DXF export of the saved sketch, re-editing it, and "AI分割" against the
// contour-segmentation stand-in.
#include "testing/LogCapture.h"
#include "testing/EzdxfReadBack.h"
#include "testing/StandInServer.h"
#include "AppSettings.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "draw3d/DrawCommands.h"
#include "draw3d/EditGeometry.h"
#include "slicing/PlaneMath.h"
#include "ribbon/RibbonPanel.h"
#include "slicing/SegmentationPreviewWindow.h"
#include "slicing/SketchNode.h"
#include "SketchScene.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace sketchscene;

namespace {

constexpr double kDensity = 2000.0; // points per square metre of scanned surface

// The main window with the room's slice at 1.5 m selected and the view looking straight down on it.
class Draw3DWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>();
        cloud = cloudNode(roomCloud(room, kDensity), "room");
        window->viewer->cloudGroup->addChild(cloud.get());
        slice = cutSlice(*cloud, {room.centreX(), room.centreY(), 1.5});
        window->viewer->sliceGroup->addChild(slice.get());
        cloud->setNodeMask(0); // the user looks at the slice alone
        selectSlice(*window, slice.get());
        window->viewer->manipulator->setTransformation({room.centreX(), room.centreY(), 16.5},
                                                       {room.centreX(), room.centreY(), 1.5}, {0, 1, 0});
        frame();
    }
    void TearDown() override {
        if (handler().isActive()) window->actionDraw3D->trigger();
    }

    Draw3DHelperHandle& handler() { return *window->viewer->draw3DHelperHandle; }
    void frame() { window->viewer->grabFramebuffer(); }

    // The action of the "3D绘制工具" pannel's button with that text.
    QAction* pannelAction(const QString& text) {
        for (QToolButton* button : window->drawToolsPannel->findChildren<QToolButton*>())
            if (button->defaultAction() && button->defaultAction()->text() == text)
                return button->defaultAction();
        return nullptr;
    }
    void choose(const QString& mode) {
        QAction* action = pannelAction(mode);
        ASSERT_NE(action, nullptr) << mode.toStdString();
        action->trigger();
    }

    // Widget position (whole logical pixels) of a world point; the view hands handlers
    // (x * ratio, height - 1 - y * ratio).
    QPoint widgetPosition(const osg::Vec3d& world) const {
        osg::Camera* camera = window->viewer->getCamera();
        const osg::Vec3d w = world * camera->getViewMatrix() * camera->getProjectionMatrix() *
                             camera->getViewport()->computeWindowMatrix();
        const double ratio = window->viewer->devicePixelRatio;
        return QPoint(static_cast<int>(std::lround(w.x() / ratio)),
                      static_cast<int>(std::lround((camera->getViewport()->height() - 1 - w.y()) / ratio)));
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent event(type, at, window->viewer->mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewer, &event);
        frame();
    }
    void clickAt(const osg::Vec3d& world, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint at = widgetPosition(world);
        send(QEvent::MouseMove, at, Qt::NoButton);
        send(QEvent::MouseButtonPress, at, button);
        send(QEvent::MouseButtonRelease, at, button);
    }
    // A left-button drag between two world points: press, motion with the button held, release.
    void dragAcross(const osg::Vec3d& from, const osg::Vec3d& to) {
        const QPoint a = widgetPosition(from), b = widgetPosition(to);
        send(QEvent::MouseMove, a, Qt::NoButton);
        send(QEvent::MouseButtonPress, a, Qt::LeftButton);
        QMouseEvent motion(QEvent::MouseMove, b, window->viewer->mapToGlobal(b), Qt::NoButton, Qt::LeftButton,
                           Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewer, &motion);
        frame();
        send(QEvent::MouseButtonRelease, b, Qt::LeftButton);
    }
    void clickOn(const Eigen::Vector3d& vertex, Qt::MouseButton button = Qt::LeftButton) {
        clickAt({vertex.x(), vertex.y(), vertex.z()}, button);
    }
    void pressSpace() {
        QTest::keyClick(window->viewer, Qt::Key_Space);
        frame();
    }
    void switchOn() {
        window->actionDraw3D->trigger();
        frame();
        ASSERT_TRUE(handler().isActive());
    }
    // Saves the drawing through "保存草图", answering the name dialog with `name`.
    void saveAs(const QString& name) {
        auto answer = answerNextDialog<QInputDialog>([name](QInputDialog* dialog, DialogWatch&) {
            dialog->setTextValue(name);
            dialog->accept();
        });
        choose(QStringLiteral("保存草图"));
        ASSERT_TRUE(answer->answered);
    }
    // "导出2D图纸" of `sketch` into `name`.dxf, read back by ezdxf, which must find no fault.
    void export2D(osg::Node* sketch, const QString& name, ezdxfcheck::ReadBack& back) {
        QTemporaryDir folder;
        const QString file = folder.filePath(name + QStringLiteral(".dxf"));
        makeCurrent(*window, keyOf(sketch));
        auto answer = answerNextFileDialog(file);
        window->saveCADPoint2DXF();
        ASSERT_TRUE(answer->answered);
        ASSERT_FALSE(ezdxfcheck::interpreter().empty()) << "python3-ezdxf is needed to read the drawing back";
        back = ezdxfcheck::readBack(file.toStdString(), folder.path().toStdString());
        ASSERT_TRUE(back.ok) << back.output;
        EXPECT_EQ(back.auditErrors, 0) << back.output;
    }
    osg::Node* sketchNamed(const std::string& name) {
        for (unsigned int i = 0; i < window->viewer->sketchGroup->getNumChildren(); ++i)
            if (window->viewer->sketchGroup->getChild(i)->getName() == name)
                return window->viewer->sketchGroup->getChild(i);
        return nullptr;
    }

    Room room;
    std::unique_ptr<Window> window;
    osg::ref_ptr<osg::Geode> cloud;
    osg::ref_ptr<osg::Geode> slice;
};

TEST_F(Draw3DWindow, SnappedPolylineOnTheInnerCornersBecomesSketchT1AndA2DDrawing) {
    switchOn();
    EXPECT_TRUE(window->actionDraw3D->isChecked());
    EXPECT_FALSE(window->drawToolsPannel->isHidden());
    pressSpace();
    ASSERT_EQ(handler().snapMode, 2);
    choose(QStringLiteral("线段"));
    ASSERT_EQ(handler().drawMode, 3);
    const std::vector<osg::Vec3d> corners = {{0, 0, 1.5}, {10, 0, 1.5}, {10, 6, 1.5}, {0, 6, 1.5}};
    for (const osg::Vec3d& corner : corners)
        clickAt(corner);
    clickAt({5, 3, 1.5}, Qt::RightButton);
    ASSERT_EQ(handler().lines.size(), 1u);

    saveAs(QStringLiteral("T1"));
    osg::Node* sketch = sketchNamed("T1");
    ASSERT_NE(sketch, nullptr);
    // The tree lists it among the sketches.
    QStandardItem* item = itemForKey(*window, keyOf(sketch));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("T1"));
    EXPECT_EQ(item->parent(), window->sketchRootItem);

    const std::vector<morvane::SketchPoints> lines = sketchNodeLines(sketch);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(sketchNodeLines(sketch, morvane::SketchLineKind::Circle).empty());
    ASSERT_EQ(lines[0].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LT(std::hypot(lines[0][i].x() - corners[i].x(), lines[0][i].y() - corners[i].y()), 0.1) << i;
        EXPECT_LT(std::abs(lines[0][i].z() - 1.5), 1e-5) << i;
    }

    // The 2D drawing has the four points in the slice's own frame.
    ezdxfcheck::ReadBack back;
    ASSERT_NO_FATAL_FAILURE(export2D(sketch, QStringLiteral("T1"), back));
    ASSERT_EQ(back.polylines.size(), 1u);
    ASSERT_EQ(back.polylines[0].vertices.size(), 4u);
    const slicing::PlaneBasis basis = slicing::computePlaneBasis({0, 0, 1});
    const Eigen::Vector3d planePoint(room.centreX(), room.centreY(), 1.5);
    for (std::size_t i = 0; i < 4; ++i) {
        const Eigen::Vector3d p(lines[0][i].x(), lines[0][i].y(), lines[0][i].z());
        EXPECT_NEAR(back.polylines[0].vertices[i][0], (p - planePoint).dot(basis.xAxis), 1e-3) << i;
        EXPECT_NEAR(back.polylines[0].vertices[i][1], (p - planePoint).dot(basis.yAxis), 1e-3) << i;
    }
}

TEST_F(Draw3DWindow, PannelModesAndActionsEachMakeOneUndoStep) {
    AppSettings::instance().CircleSides = 40;
    switchOn();
    // "圆弧": centre and a point on the circle.
    choose(QStringLiteral("圆弧"));
    clickAt({3, 3, 1.5});
    clickAt({4, 3, 1.5});
    ASSERT_EQ(handler().circles.size(), 1u);
    EXPECT_EQ(handler().circles[0].size(), 40u);
    // "半圆": the two ends of the diameter.
    choose(QStringLiteral("半圆"));
    clickAt({6, 2, 1.5});
    clickAt({8, 2, 1.5});
    ASSERT_EQ(handler().lines.size(), 1u);
    EXPECT_EQ(handler().lines[0].size(), 21u);
    // "自动生成": the room's outline, one step.
    choose(QStringLiteral("自动生成"));
    const std::size_t generated = handler().lines.size();
    ASSERT_GT(generated, 1u);
    window->undoDrawing(); // Ctrl+Z
    EXPECT_EQ(handler().lines.size(), 1u);
    window->redoDrawing(); // Ctrl+Y
    EXPECT_EQ(handler().lines.size(), generated);

    // "切换切片" to a slice at 2.2 m: every vertex moves onto it; one undo brings back the old
    // slice with its points.
    const auto oldPoints = handler().sliceCloud;
    osg::ref_ptr<osg::Geode> upper = cutSlice(*cloud, {room.centreX(), room.centreY(), 2.2});
    window->viewer->sliceGroup->addChild(upper.get());
    selectSlice(*window, upper.get());
    choose(QStringLiteral("切换切片"));
    EXPECT_EQ(handler().sliceKey, keyOf(upper.get()));
    EXPECT_NE(handler().sliceCloud, oldPoints);
    for (const auto& line : handler().lines)
        for (const Eigen::Vector3d& v : line)
            EXPECT_NEAR(v.z(), 2.2, 1e-9);
    choose(QStringLiteral("撤销"));
    EXPECT_EQ(handler().sliceKey, keyOf(slice.get()));
    EXPECT_EQ(handler().sliceCloud, oldPoints);
    EXPECT_NEAR(handler().circles[0][0].z(), 1.5, 1e-9);

    // Saved, switched off, re-edited: the lines and circle come back, and a second save adds a node.
    saveAs(QStringLiteral("房间"));
    osg::Node* saved = sketchNamed("房间");
    ASSERT_NE(saved, nullptr);
    const std::size_t lineCount = handler().lines.size();
    window->actionDraw3D->trigger();
    EXPECT_FALSE(handler().isActive());
    EXPECT_TRUE(window->drawToolsPannel->isHidden());
    makeCurrent(*window, keyOf(saved));
    window->reEditCadFile();
    ASSERT_TRUE(handler().isActive());
    EXPECT_TRUE(window->actionDraw3D->isChecked());
    EXPECT_EQ(handler().lines.size(), lineCount);
    ASSERT_EQ(handler().circles.size(), 1u);
    EXPECT_EQ(handler().circles[0].size(), 40u);
    EXPECT_EQ(handler().circlesGroup->getNumChildren(), 1u);
    saveAs(QStringLiteral("房间"));
    EXPECT_EQ(window->viewer->sketchGroup->getNumChildren(), 2u);
}

// Re-editing a sketch whose slice the model tree does not list: the tool cannot switch on (no slice
// is selected), the sketch stays shown and checked in the tree, and its lines go nowhere, not even
// into the tool's next session.
TEST_F(Draw3DWindow, ReEditIntoAToolThatDidNotSwitchOnLoadsNothing) {
    switchOn();
    handler().pushCommand(std::make_unique<draw3d::DrawLineCommand>(
        &handler(), draw3d::Polyline{{1, 1, 1.5}, {2, 1, 1.5}, {2, 2, 1.5}}));
    saveAs(QStringLiteral("房间"));
    osg::Node* saved = sketchNamed("房间");
    ASSERT_NE(saved, nullptr);
    window->actionDraw3D->trigger();
    ASSERT_FALSE(handler().isActive());

    QStandardItem* sketchItem = makeCurrent(*window, keyOf(saved));
    ASSERT_EQ(sketchItem->checkState(), Qt::Checked);
    ASSERT_NE(saved->getNodeMask(), 0u);
    window->sliceRootItem->removeRows(0, window->sliceRootItem->rowCount());
    LogCapture log;
    window->reEditCadFile();
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("未选中任何切片节点！"))) << log.dump();
    EXPECT_FALSE(handler().isActive());
    EXPECT_FALSE(window->actionDraw3D->isChecked());
    EXPECT_EQ(sketchItem->checkState(), Qt::Checked);
    EXPECT_NE(saved->getNodeMask(), 0u) << "the sketch stays hidden";
    EXPECT_TRUE(handler().lines.empty());
    EXPECT_TRUE(handler().circles.empty());
    EXPECT_EQ(handler().linesGroup->getNumChildren(), 0u);

    window->refreshModelTree();
    selectSlice(*window, slice.get());
    switchOn();
    EXPECT_TRUE(handler().lines.empty());
    EXPECT_EQ(handler().linesGroup->getNumChildren(), 0u);
}

// The editing modes of the pannel, one after the other on one drawing, as a surveyor uses them:
// each change is one step of "撤销"; a door drawn with "CircleSides" 3 reaches the sketch and the
// DXF without a NaN.
TEST_F(Draw3DWindow, EveryEditingModeOfThePannelWorksInTheView) {
    AppSettings::instance().CircleSides = 40;
    switchOn();
    Draw3DHelperHandle& h = handler();
    auto steps = [&h] { return h.undoStack.size(); };

    // "拟合": two picks on the inner face of the south wall trace it from corner to corner.
    choose(QStringLiteral("拟合"));
    ASSERT_EQ(h.drawMode, 2);
    clickAt({2, 0, 1.5});
    clickAt({8, 0, 1.5});
    ASSERT_EQ(h.lines.size(), 1u);
    ASSERT_EQ(h.lines[0].size(), 2u);
    EXPECT_NEAR(std::max(h.lines[0][0].x(), h.lines[0][1].x()), 10.0, 0.3);
    EXPECT_NEAR(std::min(h.lines[0][0].x(), h.lines[0][1].x()), 0.0, 0.3);
    EXPECT_EQ(steps(), 1u);

    // "线段": six vertices across the room's floor.
    choose(QStringLiteral("线段"));
    for (double x : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0})
        clickAt({x, 1.5 + (x == 3.0 || x == 4.0 ? 0.3 : 0.0), 1.5});
    clickAt({6, 1.5, 1.5}, Qt::RightButton);
    ASSERT_EQ(h.lines.size(), 2u);
    ASSERT_EQ(h.lines[1].size(), 6u);
    const draw3d::Polyline six = h.lines[1];

    // "单点移动": the last vertex to (6.5, 1).
    choose(QStringLiteral("单点移动"));
    clickOn(six[5]);
    send(QEvent::MouseMove, widgetPosition({6.5, 1, 1.5}), Qt::NoButton);
    clickAt({6.5, 1, 1.5}, Qt::RightButton);
    EXPECT_NEAR(h.lines[1][5].x(), 6.5, 0.1);
    EXPECT_NEAR(h.lines[1][5].y(), 1.0, 0.1);
    EXPECT_EQ(steps(), 3u);

    // "线条复制": the polyline 3 m further north.
    choose(QStringLiteral("线条复制"));
    clickOn(six[0]);
    clickAt({six[0].x(), six[0].y() + 3, 1.5});
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_NEAR(h.lines[2][2].y() - h.lines[1][2].y(), 3.0, 0.1);

    // "拆分线条" at the copy's third vertex, "单点删除" of the first part's first vertex, "线条删除"
    // of the second part.
    choose(QStringLiteral("拆分线条"));
    clickOn(h.lines[2][2]);
    ASSERT_EQ(h.lines.size(), 4u);
    EXPECT_EQ(h.lines[2].size(), 3u);
    EXPECT_EQ(h.lines[3].size(), 4u);
    choose(QStringLiteral("单点删除"));
    clickOn(h.lines[2][0]);
    EXPECT_EQ(h.lines[2].size(), 2u);
    choose(QStringLiteral("线条删除"));
    clickOn(h.lines[3][3]);
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_EQ(steps(), 7u);

    // The rubber band over vertices 2 and 3 of the polyline: delete cuts it in two, simplify keeps
    // one line without them, smooth over 1 to 4 moves only 2 and 3.
    const draw3d::Polylines beforeBand = h.lines;
    choose(QStringLiteral("框选删除"));
    dragAcross({2.5, 2.2, 1.5}, {4.5, 1.2, 1.5});
    ASSERT_EQ(h.lines.size(), 4u);
    EXPECT_EQ(h.lines[1], (draw3d::Polyline{beforeBand[1][0], beforeBand[1][1]}));
    choose(QStringLiteral("撤销"));
    EXPECT_EQ(h.lines, beforeBand);
    choose(QStringLiteral("框选简化"));
    dragAcross({2.5, 2.2, 1.5}, {4.5, 1.2, 1.5});
    EXPECT_EQ(h.lines[1].size(), 4u);
    choose(QStringLiteral("撤销"));
    choose(QStringLiteral("框选平滑"));
    dragAcross({1.5, 2.2, 1.5}, {5.5, 1.2, 1.5});
    ASSERT_EQ(h.lines[1].size(), 6u);
    EXPECT_EQ(h.lines[1][1], beforeBand[1][1]);
    EXPECT_EQ(h.lines[1][4], beforeBand[1][4]);
    EXPECT_EQ(h.lines[1][2], (beforeBand[1][1] + beforeBand[1][2] + beforeBand[1][3]) / 3.0);
    choose(QStringLiteral("撤销"));
    EXPECT_EQ(h.lines, beforeBand);
    choose(QStringLiteral("重做"));
    EXPECT_NE(h.lines, beforeBand);
    choose(QStringLiteral("撤销"));

    // "单扇" with the thickness box at 0.1 m, "双扇", "窗户".
    window->doorThicknessSpinBox->setValue(0.1);
    EXPECT_DOUBLE_EQ(h.doorThickness, 0.1);
    choose(QStringLiteral("单扇"));
    clickAt({7, 4, 1.5});
    clickAt({8, 4, 1.5});
    ASSERT_EQ(h.lines.size(), 5u);
    EXPECT_EQ(h.lines[3].size(), 5u);
    EXPECT_NEAR((h.lines[3][3] - h.lines[3][0]).norm(), 0.1, 1e-9);
    EXPECT_EQ(h.lines[4].size(), 11u);
    choose(QStringLiteral("双扇"));
    clickAt({7, 5, 1.5});
    clickAt({9, 5, 1.5});
    ASSERT_EQ(h.lines.size(), 9u);
    choose(QStringLiteral("窗户"));
    clickAt({1, 5, 1.5});
    clickAt({3, 5, 1.5});
    clickAt({3, 5.3, 1.5});
    ASSERT_EQ(h.lines.size(), 12u);
    window->undoDrawing();
    EXPECT_EQ(h.lines.size(), 9u);
    window->redoDrawing();
    EXPECT_EQ(h.lines.size(), 12u);

    // "CircleSides" 3, the least the settings offer: the door's arc has one step; the sketch and
    // its drawing hold no NaN.
    AppSettings::instance().CircleSides = 3;
    choose(QStringLiteral("单扇"));
    clickAt({1, 4, 1.5});
    clickAt({2, 4, 1.5});
    AppSettings::instance().CircleSides = 40;
    ASSERT_EQ(h.lines.size(), 14u);
    EXPECT_EQ(h.lines[13].size(), 2u);
    saveAs(QStringLiteral("门窗"));
    osg::Node* sketch = sketchNamed("门窗");
    ASSERT_NE(sketch, nullptr);
    for (const morvane::SketchPoints& line : sketchNodeLines(sketch))
        for (const Eigen::Vector3d& v : line)
            EXPECT_TRUE(v.allFinite());
    ezdxfcheck::ReadBack back;
    ASSERT_NO_FATAL_FAILURE(export2D(sketch, QStringLiteral("门窗"), back));
    ASSERT_EQ(back.polylines.size(), 14u);
    for (const auto& polyline : back.polylines)
        for (const auto& vertex : polyline.vertices)
            for (double c : vertex)
                EXPECT_TRUE(std::isfinite(c));
}

// The preview of "AI分割" as the user works it: "分割", wait for the reply, then the given step.
class PreviewUser : public QObject {
public:
    explicit PreviewUser(std::function<void(SegmentationPreviewWindow*)> finish) : finish(std::move(finish)) {
        qApp->installEventFilter(this);
    }
    ~PreviewUser() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* preview = qobject_cast<SegmentationPreviewWindow*>(watched);
        if (preview && event->type() == QEvent::Show && !seen) {
            seen = true;
            QPointer<SegmentationPreviewWindow> guard(preview);
            QTimer::singleShot(0, preview, [this, guard] {
                guard->sendSegmentRequest();
                processEventsUntil([guard] { return !guard || !guard->isRequestRunning(); }, 60000);
                if (guard) finish(guard.data());
            });
        }
        return false;
    }
    bool seen = false;
    std::function<void(SegmentationPreviewWindow*)> finish;
};

TEST_F(Draw3DWindow, AiSegmentationAddsContoursAsOneStepAndNothingWhenItCannot) {
    auto server = std::make_unique<standin::Server>();
    ASSERT_TRUE(server->ok()) << server->error();
    AppSettings& settings = AppSettings::instance();
    const QString savedUrl = settings.SegmentationServiceUrl;
    settings.SegmentationServiceUrl = server->url().toString();
    switchOn();

    {
        PreviewUser user([](SegmentationPreviewWindow* preview) { preview->onSubmitContours(); });
        choose(QStringLiteral("AI分割"));
        EXPECT_TRUE(user.seen);
    }
    ASSERT_FALSE(handler().lines.empty());
    EXPECT_EQ(handler().undoStack.size(), 1u);
    for (const auto& line : handler().lines)
        for (const Eigen::Vector3d& v : line)
            EXPECT_NEAR(v.z(), 1.5, 1e-6);
    const auto before = handler().lines;

    // Switched off while the preview waits: nothing is pushed.
    {
        PreviewUser user([this](SegmentationPreviewWindow* preview) {
            window->actionDraw3D->trigger();
            preview->onSubmitContours();
        });
        choose(QStringLiteral("AI分割"));
    }
    EXPECT_FALSE(handler().isActive());
    EXPECT_TRUE(handler().lines.empty());
    EXPECT_TRUE(handler().undoStack.empty());

    // The service gone: the user is told, the drawing stays as it was.
    switchOn();
    handler().pushCommand(std::make_unique<draw3d::DrawLineCommand>(&handler(), before.front()));
    server.reset();
    LogCapture log;
    {
        PreviewUser user([](SegmentationPreviewWindow* preview) { preview->close(); });
        choose(QStringLiteral("AI分割"));
        EXPECT_TRUE(user.seen);
    }
    EXPECT_EQ(handler().lines.size(), 1u);
    EXPECT_EQ(handler().undoStack.size(), 1u);
    EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("网络错误!"))) << log.dump();
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("未获取到有效轮廓"))) << log.dump();
    settings.SegmentationServiceUrl = savedUrl;
}

} // namespace
