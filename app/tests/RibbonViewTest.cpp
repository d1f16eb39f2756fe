// The ribbon's "3D绘制工具" pannel, the categories "视图" and "设置", and the window shortcuts of the
// sketch editors.
#include "testing/DialogAnswerer.h"
#include "AboutDialog.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "ExclusiveActionManager.h"
#include "scene/OSGViewer.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "ribbon/RibbonColorPaletteGrid.h"
#include "ribbon/RibbonPanel.h"
#include "SketchScene.h"
#include "Window.h"
#include "ui_Window.h"
#include "testing/LogCapture.h"

#include "draw2d/CanvasCommand.h"
#include "draw2d/Draw_Line_DockWidget.h"
#include "draw2d/MyGraphicsView.h"
#include "draw2d/MyLineItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Looks up a category of the window's ribbon bar by its displayed name; tests that cannot go on
// without the category assert that the result is non-null.
RibbonCategory* category(Window& window, const QString& name) {
    return window.ribbonBar()->categoryByName(name);
}

// Searches the panel's actions in panel order for an exact text match, so with duplicate texts the
// first one wins; a null panel or no match gives nullptr, which callers then assert on.
QAction* panelAction(RibbonPanel* panel, const QString& text) {
    if (!panel) return nullptr;
    for (QAction* action : panel->panelActions())
        if (action->text() == text) return action;
    return nullptr;
}

// Runs `inspect` on the next dialog once the code under test has shown it, then closes it. The watch
// lasts as long as the returned record.
std::shared_ptr<DialogWatch> inspectNextModal(std::function<void(QDialog*)> inspect) {
    // Wraps the inspector so that, once it has run, a dialog it left open is rejected; rejecting
    // ends the dialog's modal loop, so the call that opened it can return to the test.
    return onNextDialog<QDialog>([inspect](QDialog* dialog, DialogWatch&) {
        inspect(dialog);
        // The inspector may already have closed the dialog, as the About test does by clicking OK,
        // so it is rejected only while it is still visible.
        if (dialog->isVisible()) dialog->reject();
    });
}

// Registered as the handler for URL schemes so that QDesktopServices::openUrl calls open instead
// of launching a browser; Q_OBJECT is what makes open a slot, and the moc include at the end of
// the file provides its meta-object code.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls << url; }

public:
    // The URLs in the order they were opened; the manual test checks how many there are and what
    // the first one is.
    QList<QUrl> urls;
};

// One expected tool of the drawing pannel, listed in panel order: its text, whether it shows as a
// large button, and the drawMode the handler must take while it is checked.
struct DrawToolCase {
    const char* text;
    bool large;
    int mode; // 0: not checkable
};

// The order must match panelActions() exactly, because the first test compares the two index by
// index; the first four are large plain buttons, undo and redo are small plain buttons, and each
// of the other fifteen is checkable with its own distinct mode.
const DrawToolCase kDrawTools[] = {
    {"保存草图", true, 0},   {"切换切片", true, 0},  {"自动生成", true, 0},   {"AI分割", true, 0},
    {"撤销", false, 0},      {"重做", false, 0},     {"拟合", false, 2},      {"线段", false, 3},
    {"圆弧", false, 4},      {"半圆", false, 8},     {"单扇", false, 12},     {"双扇", false, 13},
    {"窗户", false, 14},     {"单点移动", false, 6}, {"线条复制", false, 7},  {"线条删除", false, 5},
    {"单点删除", false, 15}, {"框选删除", false, 9}, {"框选简化", false, 10}, {"拆分线条", false, 16},
    {"框选平滑", false, 11},
};

// Each test gets a fresh Window, so checked tools, handler state and dialogs never carry over from
// one test to the next.
class DrawToolsTest : public ::testing::Test {
protected:
    // Switches drawing off only when a test switched it on, and clears the viewer's current slice
    // item, so neither is left set when the window and the fixture's nodes are destroyed.
    void TearDown() override {
        if (handler().isActive()) handler().setActive(false);
        window.viewer->currentSliceItem = nullptr;
    }

    // The pannel is held by the window itself; the first test asserts that it is non-null before
    // anything else uses it.
    RibbonPanel* pannel() { return window.drawToolsPannel; }
    // The table holds narrow UTF-8 literals, so they are converted before comparison; an unknown
    // text gives nullptr.
    QAction* tool(const char* text) { return panelAction(pannel(), QString::fromUtf8(text)); }
    // The view's 3D drawing handler, which the pannel calls.
    Draw3DHelperHandle& handler() { return *window.viewer->draw3DHelperHandle; }

    // 3D drawing switched on over a horizontal slice of a scanned room, selected in the tree.
    void drawOnRoomSlice() {
        // Builds a point cloud from a default room, adds it to the viewer, cuts a slice through
        // the room's centre point with third coordinate 1.5, selects that slice in the tree, and
        // then switches 3D drawing on over it.
        sketchscene::Room room;
        cloud = sketchscene::cloudNode(sketchscene::roomCloud(room, 2000.0), "room");
        window.viewer->cloudGroup->addChild(cloud.get());
        slice = sketchscene::cutSlice(*cloud, {room.centreX(), room.centreY(), 1.5});
        window.viewer->sliceGroup->addChild(slice.get());
        sketchscene::selectSlice(window, slice.get());
        window.actionDraw3D->trigger();
        // Both asserts guard the later tests: without an active handler holding a slice cloud,
        // tools such as 自动生成 would have nothing to draw on.
        ASSERT_TRUE(handler().isActive());
        ASSERT_TRUE(handler().sliceCloud);
    }

    Window window;
    // These are declared after window, so they are released before it; they keep the cloud and
    // slice alive for as long as the test uses them.
    osg::ref_ptr<osg::Geode> cloud, slice;
};

} // namespace

// Checks the pannel's place and starting state, every tool against kDrawTools, the shared door
// menu and its thickness box, the exclusivity manager, and the two window-wide shortcuts.
TEST_F(DrawToolsTest, PannelStandsHiddenAfterTheHomePannelsWithItsToolsInOrder) {
    RibbonCategory* home = category(window, QStringLiteral("开始"));
    ASSERT_NE(home, nullptr);
    ASSERT_NE(pannel(), nullptr);
    EXPECT_EQ(home->panels().last(), pannel());
    EXPECT_EQ(pannel()->title(), QStringLiteral("3D绘制工具"));
    EXPECT_TRUE(pannel()->isHidden());

    const QList<QAction*> actions = pannel()->panelActions();
    // QList::size() returns int, so the array size is cast to match.
    ASSERT_EQ(actions.size(), int(std::size(kDrawTools)));
    for (int i = 0; i < actions.size(); ++i) {
        const DrawToolCase& c = kDrawTools[i];
        QAction* action = actions.at(i);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.text));
        // Each action is named after its text and parented to the window, so the window owns it
        // and findChild can locate it by that text.
        EXPECT_EQ(action->objectName(), action->text());
        EXPECT_EQ(action->parent(), &window);
        EXPECT_FALSE(action->icon().isNull()) << c.text;
        // An action is checkable exactly when the table gives it a non-zero mode; plain buttons
        // carry mode 0.
        EXPECT_EQ(action->isCheckable(), c.mode != 0) << c.text;
        EXPECT_FALSE(action->isChecked());
        RibbonToolButton* button = pannel()->buttonForAction(action);
        EXPECT_EQ(button->buttonType(),
                  c.large ? RibbonToolButton::LargeButton : RibbonToolButton::SmallButton)
            << c.text;
    }
    // The two doors share the thickness menu; their buttons pick the tool, their arrows open the menu.
    QMenu* doorMenu = tool("单扇")->menu();
    ASSERT_NE(doorMenu, nullptr);
    EXPECT_EQ(tool("双扇")->menu(), doorMenu);
    EXPECT_EQ(pannel()->buttonForAction(tool("单扇"))->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(pannel()->buttonForAction(tool("双扇"))->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_NE(window.doorThicknessSpinBox, nullptr);
    EXPECT_TRUE(doorMenu->isAncestorOf(window.doorThicknessSpinBox));
    // The box accepts 0.01 to 0.2 in steps of 0.01 with two decimals and starts at 0.04; the door
    // test relies on values outside this range being clamped to these bounds.
    EXPECT_DOUBLE_EQ(window.doorThicknessSpinBox->minimum(), 0.01);
    EXPECT_DOUBLE_EQ(window.doorThicknessSpinBox->maximum(), 0.2);
    EXPECT_DOUBLE_EQ(window.doorThicknessSpinBox->singleStep(), 0.01);
    EXPECT_EQ(window.doorThicknessSpinBox->decimals(), 2);
    EXPECT_DOUBLE_EQ(window.doorThicknessSpinBox->value(), 0.04);

    // One manager over all actions of the pannel, without Qt's own exclusivity.
    auto* manager = window.findChild<ExclusiveActionManager*>(QStringLiteral("drawToolManager"));
    ASSERT_NE(manager, nullptr);
    // The manager's group lists the same actions in the same order as the pannel; because the
    // group is not exclusive, it is the manager that unchecks the previous tool, which is how
    // OneToolAtATime can see that unchecking happen first.
    EXPECT_EQ(manager->actionGroup()->actions(), actions);
    EXPECT_FALSE(manager->actionGroup()->isExclusive());

    // Both shortcuts use the window context, so they fire whichever child widget has focus; the
    // Ctrl+Z test depends on this.
    for (const char* name : {"drawUndoShortcut", "drawRedoShortcut"}) {
        auto* shortcut = window.findChild<QShortcut*>(QString::fromLatin1(name));
        ASSERT_NE(shortcut, nullptr) << name;
        EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
    }
    EXPECT_EQ(window.findChild<QShortcut*>(QStringLiteral("drawUndoShortcut"))->key(),
              QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(window.findChild<QShortcut*>(QStringLiteral("drawRedoShortcut"))->key(),
              QKeySequence(QStringLiteral("Ctrl+Y")));
}

TEST_F(DrawToolsTest, WhileDrawingIsOffTheToolsDrawNothingAndNeverShowThePannel) {
    // Captures the messages logged while the tools run with no slice selected and drawing off.
    LogCapture capture;
    // "保存草图" asks for a name and hands it to the handler, which has nothing to save.
    auto named = answerNextDialog<QInputDialog>([](QInputDialog* dialog, DialogWatch&) {
        dialog->setTextValue(QStringLiteral("草图"));
        dialog->accept();
    });
    // Triggers each action once, in panel order; each checkable tool becomes checked and is then
    // unchecked by the next one, so only the last checkable tool is left checked.
    for (QAction* action : pannel()->panelActions())
        action->trigger();
    window.undoDrawing();
    window.redoDrawing();
    // With drawing off, the thickness change must neither show the pannel nor switch drawing on.
    window.doorThicknessSpinBox->setValue(0.1);
    EXPECT_TRUE(named->answered);
    EXPECT_TRUE(pannel()->isHidden());
    EXPECT_FALSE(handler().isActive());
    EXPECT_TRUE(handler().lines.empty());
    EXPECT_TRUE(handler().circles.empty());
    EXPECT_EQ(window.viewer->sketchGroup->getNumChildren(), 0u);
    // Each of the handler's own actions reached it and reported why it did nothing.
    const QStringList infos = capture.texts(QtInfoMsg);
    // Exactly two messages with this text are expected; if the count differs, the streamed join
    // prints every captured info line.
    EXPECT_EQ(infos.count(QStringLiteral("未选中任何切片节点！")), 2) << infos.join('\n').toStdString();
    EXPECT_TRUE(infos.contains(QStringLiteral("当前场景中没有绘制的草图,保存失败!")));
    // The exclusivity holds while drawing is off as well.
    int checked = 0;
    for (QAction* action : pannel()->panelActions())
        checked += action->isChecked();
    // Triggering each tool in order leaves at most one tool checked.
    EXPECT_LE(checked, 1);
}

TEST_F(DrawToolsTest, OneToolAtATimeAndUncheckingSetsModeZero) {
    // The local reference is what the recording lambdas capture, so they read the mode from the
    // same handler that the pannel changes.
    Draw3DHelperHandle& handler = this->handler();

    tool("线段")->trigger();
    EXPECT_EQ(handler.drawMode, 3);
    // The tool left behind runs its unchecked handler first (mode 0), then the new one sets its mode:
    // each tool's triggered signal, as it reaches a slot connected after the pannel's own, with the
    // mode its handler left.
    std::vector<std::tuple<std::string, bool, int>> handled;
    // The recorders connect after the pannel's own slots, so each lambda sees the mode that the
    // pannel's handler has just left.
    std::vector<QMetaObject::Connection> recorders;
    for (const char* text : {"线段", "圆弧"})
        recorders.push_back(
            QObject::connect(tool(text), &QAction::triggered, [&handled, &handler, text](bool checked) {
                handled.emplace_back(text, checked, handler.drawMode);
            }));
    tool("圆弧")->trigger();
    const std::vector<std::tuple<std::string, bool, int>> expected = {{"线段", false, 0}, {"圆弧", true, 4}};
    // The recorded sequence requires 线段 to get its triggered(false), with the mode reset to 0,
    // before 圆弧 gets triggered(true) and mode 4.
    EXPECT_EQ(handled, expected);
    EXPECT_EQ(handler.drawMode, 4);
    EXPECT_FALSE(tool("线段")->isChecked());
    EXPECT_TRUE(tool("圆弧")->isChecked());
    // Disconnects the recorders so that the lambdas, which hold references to the local vector,
    // record nothing for the rest of the test.
    for (const QMetaObject::Connection& recorder : recorders)
        QObject::disconnect(recorder);

    // Triggering a checked checkable action unchecks it, and the unchecked handler sets mode 0
    // because 4 was the mode in force.
    tool("圆弧")->trigger(); // clicking the checked tool again
    EXPECT_FALSE(tool("圆弧")->isChecked());
    EXPECT_EQ(handler.drawMode, 0);
    for (QAction* action : pannel()->panelActions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();

    // Every checkable tool sets its own mode, and only one stays checked.
    for (const DrawToolCase& c : kDrawTools) {
        if (c.mode == 0) continue;
        tool(c.text)->trigger();
        EXPECT_EQ(handler.drawMode, c.mode) << c.text;
        int checked = 0;
        for (QAction* action : pannel()->panelActions())
            checked += action->isChecked();
        EXPECT_EQ(checked, 1) << c.text;
    }

    // Unchecking a tool whose mode is not in force leaves the mode alone.
    tool("线段")->trigger();
    // Trace: 线段 is checked with mode 3, then the mode is set directly to 9; unchecking 线段 resets
    // the mode only when 3 is in force, so the mode stays 9.
    handler.setDrawMode(9);
    tool("线段")->trigger();
    EXPECT_EQ(handler.drawMode, 9);
}

TEST_F(DrawToolsTest, PlainButtonsCallTheHandlerAndAreNeverChecked) {
    drawOnRoomSlice();
    Draw3DHelperHandle& handler = this->handler();
    // Checks the box-delete tool, mode 9, so the test can later show that plain buttons leave a
    // checked tool alone.
    tool("框选删除")->trigger();
    // "自动生成": the room's outline as one step; "撤销" and "重做" take it back and bring it again.
    tool("自动生成")->trigger();
    // The count is kept so that redo can be compared with it; asserting it is above zero keeps the
    // undo check from passing on an empty result.
    const std::size_t generated = handler.lines.size();
    ASSERT_GT(generated, 0u);
    ASSERT_EQ(handler.undoStack.size(), 1u);
    tool("撤销")->trigger();
    EXPECT_TRUE(handler.lines.empty());
    EXPECT_EQ(handler.redoStack.size(), 1u);
    tool("重做")->trigger();
    EXPECT_EQ(handler.lines.size(), generated);
    // "切换切片" onto the selected slice: one more step.
    tool("切换切片")->trigger();
    // 切换切片 adds a second undo step and keys the handler to the selected slice.
    EXPECT_EQ(handler.undoStack.size(), 2u);
    EXPECT_EQ(handler.sliceKey, sketchscene::keyOf(slice.get()));
    for (const char* text : {"切换切片", "自动生成", "撤销", "重做"})
        EXPECT_FALSE(tool(text)->isChecked()) << text;
    EXPECT_TRUE(tool("框选删除")->isChecked()); // plain buttons leave the chosen tool alone
    EXPECT_EQ(handler.drawMode, 9);

    // "保存草图": the window asks for the name, the handler saves the drawing under it.
    auto named = answerNextDialog<QInputDialog>([](QInputDialog* dialog, DialogWatch&) {
        dialog->setTextValue(QStringLiteral("房间"));
        dialog->accept();
    });
    tool("保存草图")->trigger();
    EXPECT_TRUE(named->answered);
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 1u);
    EXPECT_EQ(window.viewer->sketchGroup->getChild(0)->getName(), "房间");
}

TEST_F(DrawToolsTest, DoorButtonPicksTheToolAndTheBoxSetsTheThickness) {
    Draw3DHelperHandle& handler = this->handler();
    // A new handler's doors are 0.04 m thick, and the box shows that. (The box takes its start from
    // the handler, but both starts are this one figure, so the test cannot tell that from a box that
    // starts at 0.04 of its own.)
    EXPECT_DOUBLE_EQ(handler.doorThickness, 0.04);
    EXPECT_DOUBLE_EQ(window.doorThicknessSpinBox->value(), 0.04);

    // Shows the pannel, which otherwise stays hidden until drawing is on, before its door button
    // is clicked.
    pannel()->show();
    RibbonToolButton* button = pannel()->buttonForAction(tool("单扇"));
    button->click(); // the button part, not the arrow
    EXPECT_EQ(handler.drawMode, 12);
    EXPECT_FALSE(tool("单扇")->menu()->isVisible());

    // Each value set on the box reaches the handler; QDoubleSpinBox clamps values into [0.01,
    // 0.2], so 0.5 arrives as 0.2 and 0.001 arrives as 0.01.
    window.doorThicknessSpinBox->setValue(0.10);
    EXPECT_DOUBLE_EQ(handler.doorThickness, 0.10);
    window.doorThicknessSpinBox->setValue(0.5); // refused beyond 0.2
    EXPECT_DOUBLE_EQ(handler.doorThickness, 0.2);
    window.doorThicknessSpinBox->setValue(0.001);
    EXPECT_DOUBLE_EQ(handler.doorThickness, 0.01);
    EXPECT_EQ(handler.drawMode, 12); // the thickness changes nothing else
}

TEST_F(DrawToolsTest, PannelFollowsTheHandlerAndKeepsItsToolAcrossOffAndOn) {
    Draw3DHelperHandle& handler = this->handler();
    EXPECT_TRUE(pannel()->isHidden());
    // The handler's signal alone drives the pannel's visibility: true shows it and false hides it.
    emit handler.drawEditButtonGroupDisableChange(true);
    EXPECT_FALSE(pannel()->isHidden());
    tool("窗户")->trigger();
    emit handler.drawEditButtonGroupDisableChange(false);
    EXPECT_TRUE(pannel()->isHidden());
    emit handler.drawEditButtonGroupDisableChange(true);
    // Hiding and showing the pannel keeps 窗户 checked and its mode 14 in force.
    EXPECT_TRUE(tool("窗户")->isChecked());
    EXPECT_EQ(handler.drawMode, 14);
}

TEST_F(DrawToolsTest, CtrlZAndCtrlYReachThe3DToolAndThe2DCanvasWhenItsDockExists) {
    drawOnRoomSlice();
    tool("自动生成")->trigger();
    const std::size_t generated = handler().lines.size();
    ASSERT_GT(generated, 0u);

    // Window-context shortcuts fire only while their window is active, so the key clicks below
    // need it made active first.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(handler().lines.empty()); // no 2D dock yet
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(handler().lines.size(), generated);

    // With the dock open on the same slice, one key press undoes a step in each editor.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("2D绘制")) action->trigger();
    // Every action whose text is 2D绘制 was triggered, and this assert confirms that the dock was
    // created.
    ASSERT_NE(window.drawLineDock, nullptr);
    // A line is pushed through the canvas view's command stack, so Ctrl+Z has a 2D step to undo;
    // the item pointer is kept only to look it up in the scene afterwards.
    auto* command = new AddLineCommand;
    command->scene = window.drawLineDock->canvasScene();
    command->lineItem = new MyLineItem(QLineF(10, 20, 12, 20));
    window.drawLineDock->canvasView()->pushCommand(command);
    // A single key press undoes the 3D step and removes the line from the 2D scene; Ctrl+Y then
    // brings both back.
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(handler().lines.empty());
    EXPECT_FALSE(window.drawLineDock->canvasScene()->items().contains(command->lineItem));
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(handler().lines.size(), generated);
    EXPECT_TRUE(window.drawLineDock->canvasScene()->items().contains(command->lineItem));
}

// ---- 视图 ----

TEST(RibbonViewCategory, StandardViewsFromRibbonAndToolBarPlaceTheCameraAlike) {
    Window window;
    // Adds one geode with two points, (0,0,0) and (10,20,5), so that the root's bound has a
    // non-zero centre and radius for the camera checks.
    window.viewer->cloudGroup->addChild([] {
        osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
        points->push_back({0, 0, 0});
        points->push_back({10, 20, 5});
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(points.get());
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 2));
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(geometry.get());
        return geode;
    }());
    const osg::BoundingSphere bound = window.viewer->root->getBound();

    RibbonPanel* panel = category(window, QStringLiteral("视图"))->panelByName(QStringLiteral("视图"));
    ASSERT_NE(panel, nullptr);
    // Each view pairs its ribbon text with the direction from the centre to the eye and with the
    // form action that must place the camera the same way.
    const struct {
        const char* text;
        osg::Vec3d direction;
        QAction* formAction;
    } views[] = {
        {"顶视图", {0, 0, 1}, window.ui->actionViewTop},
        {"底视图", {0, 0, -1}, window.ui->actionViewBottom},
        {"左视图", {-1, 0, 0}, window.ui->actionViewLeft},
        {"右视图", {1, 0, 0}, window.ui->actionViewRight},
        {"前视图", {0, -1, 0}, window.ui->actionViewFront},
        {"后视图", {0, 1, 0}, window.ui->actionViewBack},
        {"斜视图", {-1, -1, 1}, window.ui->actionViewTarget},
    };
    ASSERT_EQ(panel->panelActions().size(), 7);
    for (int i = 0; i < 7; ++i) {
        QAction* ribbonAction = panel->panelActions().at(i);
        EXPECT_EQ(ribbonAction->text(), QString::fromUtf8(views[i].text));
        EXPECT_FALSE(ribbonAction->icon().isNull());
        EXPECT_EQ(panel->buttonForAction(ribbonAction)->buttonType(), RibbonToolButton::LargeButton);

        // The camera is moved elsewhere before each trigger, so a view left over from the previous
        // step cannot pass unchanged.
        window.viewer->setViewDirection({1, 1, 1}); // somewhere else first
        ribbonAction->trigger();
        osg::Vec3d eye, centre, up;
        window.viewer->manipulator->getTransformation(eye, centre, up);
        // The eye lies at three bound radii from the centre along the direction; the oblique
        // direction (-1,-1,1) is not normalised, so its eye ends up 3·√3 radii away.
        const osg::Vec3d expectedEye =
            osg::Vec3d(bound.center()) + views[i].direction * (3.0 * bound.radius());
        EXPECT_NEAR((eye - expectedEye).length(), 0.0, 1e-3) << views[i].text;
        EXPECT_NEAR((centre - osg::Vec3d(bound.center())).length(), 0.0, 1e-3) << views[i].text;

        window.viewer->setViewDirection({1, 1, 1});
        // The form's menu action must reproduce the ribbon's eye and up vectors to within 1e-9.
        views[i].formAction->trigger();
        osg::Vec3d formEye, formCentre, formUp;
        window.viewer->manipulator->getTransformation(formEye, formCentre, formUp);
        EXPECT_NEAR((formEye - eye).length(), 0.0, 1e-9) << views[i].text;
        EXPECT_NEAR((formUp - up).length(), 0.0, 1e-9) << views[i].text;
    }
    // Top and bottom look along the Z axis.
    panel->panelActions().at(0)->trigger();
    // The top view looks down along -Z, and the bottom view looks up along +Z.
    osg::Vec3d eye, centre, up;
    window.viewer->manipulator->getTransformation(eye, centre, up);
    osg::Vec3d look = centre - eye;
    look.normalize();
    EXPECT_NEAR((look - osg::Vec3d(0, 0, -1)).length(), 0.0, 1e-9);
    panel->panelActions().at(1)->trigger();
    window.viewer->manipulator->getTransformation(eye, centre, up);
    look = centre - eye;
    look.normalize();
    EXPECT_NEAR((look - osg::Vec3d(0, 0, 1)).length(), 0.0, 1e-9);
}

// ---- 设置 ----

TEST(RibbonSettingsCategory, PannelsAndActionsInOrder) {
    Window window;
    RibbonCategory* settings = category(window, QStringLiteral("设置"));
    ASSERT_NE(settings, nullptr);
    // Checks the panel titles and, for each panel, the texts of its two large buttons in order.
    QStringList titles;
    for (RibbonPanel* panel : settings->panels())
        titles << panel->title();
    EXPECT_EQ(titles, QStringList({QStringLiteral("显示"), QStringLiteral("用户偏好"),
                                   QStringLiteral("面板开关"), QStringLiteral("帮助")}));
    const QStringList texts[] = {
        {QStringLiteral("背景设置"), QStringLiteral("主题设置")},
        {QStringLiteral("快捷键"), QStringLiteral("参数设置")},
        {QStringLiteral("模型面板"), QStringLiteral("控制台面板")},
        {QStringLiteral("帮助手册"), QStringLiteral("关于我们")},
    };
    for (int p = 0; p < 4; ++p) {
        RibbonPanel* panel = settings->panels().at(p);
        QStringList actual;
        for (QAction* action : panel->panelActions()) {
            actual << action->text();
            EXPECT_EQ(action->objectName(), action->text());
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
            EXPECT_EQ(panel->buttonForAction(action)->buttonType(), RibbonToolButton::LargeButton);
        }
        EXPECT_EQ(actual, texts[p]);
    }
    // "参数设置" opens the settings dialog.
    panelAction(settings->panels().at(1), QStringLiteral("参数设置"))->trigger();
    // The dialog is found as a visible child of the window after trigger has returned, so it is
    // shown without blocking.
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("settingsDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

TEST(RibbonSettingsCategory, PaletteColourAndResetSetTheViewsBackground) {
    Window window;
    QAction* background =
        panelAction(category(window, QStringLiteral("设置"))->panels().at(0), QStringLiteral("背景设置"));
    ASSERT_NE(background, nullptr);
    QMenu* menu = background->menu();
    ASSERT_NE(menu, nullptr);
    auto* palette = menu->findChild<RibbonColorPaletteGrid*>(QStringLiteral("backgroundPalette"));
    ASSERT_NE(palette, nullptr);
    osg::Camera* camera = window.viewer->getCamera();
    // The view's default clear colour, which the reset action must restore.
    EXPECT_EQ(camera->getClearColor(), osg::Vec4(0.0f, 0.31f, 0.42f, 1.0f));

    const QColor red(192, 0, 0);
    // Clicking the palette cell for (192,0,0) sets the clear colour to 192/255 ≈ 0.753 red, with
    // zero green and blue and alpha 1.
    palette->cellOf(red)->click();
    const osg::Vec4 clear = camera->getClearColor();
    EXPECT_NEAR(clear.r(), 192.0 / 255.0, 1e-6);
    EXPECT_NEAR(clear.g(), 0.0, 1e-6);
    EXPECT_NEAR(clear.b(), 0.0, 1e-6);
    EXPECT_NEAR(clear.a(), 1.0, 1e-6);

    QAction* reset = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("重置背景色")) reset = action;
    ASSERT_NE(reset, nullptr);
    EXPECT_FALSE(reset->icon().isNull());
    reset->trigger();
    EXPECT_EQ(camera->getClearColor(), osg::Vec4(0.0f, 0.31f, 0.42f, 1.0f));
    // The same palette is there the next time the menu opens.
    EXPECT_EQ(background->menu()->findChild<RibbonColorPaletteGrid*>(QStringLiteral("backgroundPalette")),
              palette);
    // Triggering the action itself changes nothing.
    background->trigger();
    EXPECT_EQ(camera->getClearColor(), osg::Vec4(0.0f, 0.31f, 0.42f, 1.0f));
}

TEST(RibbonSettingsCategory, ThemesSetTheRibbonStyleOnlyWhenPicked) {
    Window window;
    // The four theme buttons form one exclusive group, so a click checks one button and unchecks
    // the rest.
    auto* group = window.findChild<QButtonGroup*>(QStringLiteral("themeButtonGroup"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->exclusive());
    ASSERT_EQ(group->buttons().size(), 4);
    QStringList texts;
    for (QAbstractButton* button : group->buttons())
        texts << button->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("主题01"), QStringLiteral("主题02"),
                                  QStringLiteral("主题03"), QStringLiteral("主题04")}));
    // "主题01" shows as chosen while the bar keeps its start-up style 17.
    EXPECT_TRUE(group->buttons().at(0)->isChecked());
    // The bar keeps its start-up style even though 主题01 shows as checked.
    EXPECT_EQ(window.ribbonBar()->ribbonStyle(), RibbonBar::RibbonStyleLooseThreeRow);

    // Each pick maps a button index to the style value the bar must report after the click;
    // picking 主题01 gives 18, not the start-up 17, so at start-up no theme has been applied yet.
    const struct {
        int button;
        int style;
    } picks[] = {{2, 33}, {0, 18}, {1, 17}, {3, 34}};
    // The picks go in the order 2, 0, 1, 3, so every click changes which button is checked.
    for (const auto& pick : picks) {
        group->buttons().at(pick.button)->click();
        EXPECT_EQ(static_cast<int>(window.ribbonBar()->ribbonStyle()), pick.style) << pick.button;
        EXPECT_EQ(group->checkedButton(), group->buttons().at(pick.button));
    }
}

TEST(RibbonSettingsCategory, DockSwitchesToggleTheTreeAndLogDocks) {
    Window window;
    RibbonPanel* docks = category(window, QStringLiteral("设置"))->panelByName(QStringLiteral("面板开关"));
    QAction* tree = panelAction(docks, QStringLiteral("模型面板"));
    QAction* log = panelAction(docks, QStringLiteral("控制台面板"));
    // Both switches are required; the rest of the test triggers them without further checks.
    ASSERT_TRUE(tree && log);

    // The tree dock starts visible, and each trigger flips it between hidden and shown.
    EXPECT_FALSE(window.ui->dockWidgetTree->isHidden());
    tree->trigger();
    EXPECT_TRUE(window.ui->dockWidgetTree->isHidden());
    tree->trigger();
    EXPECT_FALSE(window.ui->dockWidgetTree->isHidden());

    // Closing the log dock with its own button and then using the switch shows that the switch
    // brings the dock back however it was hidden.
    window.ui->dockWidgeLog->close(); // its own close button
    EXPECT_TRUE(window.ui->dockWidgeLog->isHidden());
    log->trigger();
    EXPECT_FALSE(window.ui->dockWidgeLog->isHidden());
    EXPECT_TRUE(window.ui->dockWidgetProperty->isHidden()); // never switched
}

TEST(RibbonSettingsCategory, ShortcutHelpListsTheThirteenCommandsReadOnly) {
    // The dialog is built without a parent, so the test owns it and the unique_ptr deletes it.
    std::unique_ptr<QDialog> dialog(Window::createShortcutDialog());
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("快捷键"));
    EXPECT_EQ(dialog->size(), QSize(400, 300));
    auto* text = dialog->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    // Splitting thirteen lines that each end in a line feed gives fourteen pieces, the last one
    // empty.
    ASSERT_EQ(lines.size(), 14); // thirteen lines, each ended by a line feed
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Shift+鼠标左键: 设置相机旋转中心"));
    EXPECT_EQ(lines.at(3), QStringLiteral("W: 漫游:向前"));
    EXPECT_EQ(lines.at(9), QStringLiteral("O: 显示:切换点线面显示模式"));
    EXPECT_EQ(lines.at(12), QStringLiteral("数字2: 点云显示模式:颜色"));

    // From the ribbon: shown modally, closing it returns to the window.
    Window window;
    QString shownTitle;
    // The watch records the dialog's title and rejects the dialog, which lets the ribbon trigger
    // return.
    const auto watch = inspectNextModal([&](QDialog* shown) { shownTitle = shown->windowTitle(); });
    panelAction(category(window, QStringLiteral("设置"))->panelByName(QStringLiteral("用户偏好")),
                QStringLiteral("快捷键"))
        ->trigger();
    EXPECT_EQ(shownTitle, QStringLiteral("快捷键"));
    // After the trigger returns, no modal widget is left open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(RibbonSettingsCategory, ManualOpensTheStartPageOfTheConfiguredServer) {
    UrlRecorder recorder;
    // Both web schemes are routed to the recorder, so every openUrl in this test is recorded and
    // never reaches a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    // With the setting removed, the manual's built-in default address is used.
    QSettings().remove(QStringLiteral("ManualServer"));
    {
        // The window lives only for this block; triggering the manual records one URL, the
        // default.
        Window window;
        QAction* manual =
            panelAction(category(window, QStringLiteral("设置"))->panelByName(QStringLiteral("帮助")),
                        QStringLiteral("帮助手册"));
        ASSERT_NE(manual, nullptr);
        manual->trigger();
    }
    // A configured path is kept, surrounding spaces are trimmed and a missing slash is added, and
    // a setting that is not a web address falls back to the default.
    const struct {
        const char* setting;
        const char* url;
    } cases[] = {
        {"http://docs.example.org/manual/", "http://docs.example.org/manual/%E7%AE%80%E4%BB%8B.html"},
        {" https://help.example.net ", "https://help.example.net/%E7%AE%80%E4%BB%8B.html"},
        {"file:///usr/bin", "https://docs.morvane.example/%E7%AE%80%E4%BB%8B.html"}, // not a web address
    };
    // Each case opens one URL, so together with the ribbon trigger the recorder ends up with four.
    for (const auto& c : cases) {
        QSettings().setValue(QStringLiteral("ManualServer"), QString::fromLatin1(c.setting));
        QDesktopServices::openUrl(Window::manualUrl());
        EXPECT_EQ(Window::manualUrl().toString(QUrl::FullyEncoded), QString::fromLatin1(c.url)) << c.setting;
    }
    // The setting and the handlers are cleared before the asserts, so an assert that fails cannot
    // leave them in place.
    QSettings().remove(QStringLiteral("ManualServer"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    // The first URL comes from the ribbon with no setting present; its file name decodes to
    // 简介.html.
    ASSERT_EQ(recorder.urls.size(), 4);
    EXPECT_EQ(recorder.urls.first().toString(QUrl::FullyEncoded),
              QStringLiteral("https://docs.morvane.example/%E7%AE%80%E4%BB%8B.html"));
    EXPECT_EQ(recorder.urls.first().fileName(), QStringLiteral("简介.html"));
}

TEST(RibbonSettingsCategory, AboutOpensModallyOverTheWindowAndClosesWithOk) {
    Window window;
    bool seen = false;
    // The inspector checks the dialog's class, parent and title, then closes it with its OK
    // button; the watch therefore skips its own reject.
    const auto watch = inspectNextModal([&](QDialog* shown) {
        seen = true;
        EXPECT_TRUE(qobject_cast<AboutDialog*>(shown));
        EXPECT_EQ(shown->parentWidget(), &window);
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("关于我们"));
        shown->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        EXPECT_FALSE(shown->isVisible());
    });
    panelAction(category(window, QStringLiteral("设置"))->panelByName(QStringLiteral("帮助")),
                QStringLiteral("关于我们"))
        ->trigger();
    EXPECT_TRUE(seen);
    // The trigger has returned with no modal widget open and no AboutDialog left among the
    // window's children.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window.findChildren<AboutDialog*>().isEmpty()); // destroyed when it closed
}

#include "RibbonViewTest.moc"
