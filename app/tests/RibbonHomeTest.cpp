// The ribbon's home category "开始": its panels, actions and start states, the display actions of
// the tool bar, and what each action switches.
#include "testing/DialogAnswerer.h"
#include "ImportTestSupport.h"

#include "slicing/FloatingToolBar.h"

#include "AppSettings.h"
#include "scene/PointShader.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "ribbon/RibbonPanel.h"
#include "ribbon/RibbonToolButton.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "analysis/Dialog_segment_tool.h"
#include "ui_Window.h"

#include <osg/Point>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>

namespace {

struct ActionRow {
    // Each row gives the panel title, action text and icon path under :/resources/icons/, then
    // whether the button is large and the action's checkable, checked and enabled state at start.
    const char* panel;
    const char* text;
    const char* icon;
    bool large;
    bool checkable;
    bool checked;
    bool enabled;
};

// The home category as the user finds it when the window opens.
const ActionRow kRows[] = {
    {"文件", "加载点云", "fileopen.png", true, false, false, true},
    {"文件", "批量导入", "filebatchimport.png", true, false, false, true},
    {"文件", "元数据管理", "tool_open.png", true, false, false, true},
    {"点云分割", "去噪", "noise_reduction.png", true, false, false, false},
    {"点云分割", "降采样", "pcloud_simplify_pro.png", true, false, false, false},
    {"点云分割", "撤销", "draw/tool_undo.png", false, false, false, false},
    {"点云分割", "重做", "draw/tool_redo.png", false, false, false, false},
    {"点云分割", "平面分割", "plane_segmentation.png", true, false, false, false},
    {"点云分割", "圆柱分割", "cylin_segmentation.png", true, false, false, false},
    {"点云分割", "重置", "tool_clear_pick_point_cloud.png", false, false, false, false},
    {"特征提取", "自动提取", "automatic_extraction.png", true, false, false, false},
    {"特征提取", "手动屋脊", "manual_extraction.png", true, true, false, false},
    {"特征提取", "导出CSV", "feature_export_csv.png", true, false, false, false},
    {"显示模式", "反射率", "tool_p_inf.png", true, false, false, true},
    {"显示模式", "颜色", "tool_rgb.png", true, false, false, true},
    {"显示模式", "透视/正交", "snap_shot.png", true, true, true, true},
    {"显示模式", "显示加速", "cloud-ay.png", true, true, true, true},
    {"截面分析", "点云裁剪", "tool_cut_2.png", true, true, false, true},
    {"截面分析", "点云切片", "tool_splice.png", true, true, false, true},
    {"截面分析", "3D绘制", "roof_tool_line_draw_pen.png", true, true, false, true},
    {"截面分析", "2D绘制", "roof_tool_line_draw_pen.png", true, false, false, true},
    {"截面分析", "参数设置", "setting/setting_panel.png", true, false, false, true},
};

QAction* actionByText(Window& window, const QString& text) {
    // The first child action with exactly this text is returned, or nullptr if there is none.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

RibbonCategory* homeCategory(Window& window) {
    return window.ribbonBar()->categoryByName(QStringLiteral("开始"));
}

// The point size the cloud and slice groups force, or -1 when they force none or disagree.
float forcedPointSize(Window& window) {
    // This yields -1 when the group has no state set, no POINT attribute, or one without OVERRIDE.
    // The static_cast assumes the POINT attribute is an osg::Point.
    auto sizeOf = [](osg::Group* group) {
        const osg::StateSet* state = group->getStateSet();
        const osg::StateSet::RefAttributePair* pair =
            state ? state->getAttributePair(osg::StateAttribute::POINT) : nullptr;
        if (!pair || !(pair->second & osg::StateAttribute::OVERRIDE)) return -1.0f;
        return static_cast<const osg::Point*>(pair->first.get())->getSize();
    };
    const float cloud = sizeOf(window.viewer->cloudGroup.get());
    const osg::StateAttribute* a =
        window.viewer->cloudGroup->getStateSet()->getAttribute(osg::StateAttribute::POINT);
    const osg::StateAttribute* b =
        window.viewer->sliceGroup->getStateSet()->getAttribute(osg::StateAttribute::POINT);
    // Only the cloud group's size is read. The slice group counts as agreeing when it holds the
    // very same attribute object, since pointers are compared and not sizes.
    return a == b ? cloud : -1.0f;
}

TEST(RibbonHome, PanelsAndActionsStandAsTheUserFindsThem) {
    WindowUnderTest window(false);
    RibbonCategory* home = homeCategory(*window);
    ASSERT_TRUE(home);
    QStringList panels;
    for (RibbonPanel* panel : home->panels())
        panels << panel->title();
    // At least five panels must exist, and only the first five are compared by title.
    ASSERT_GE(panels.size(), 5);
    EXPECT_EQ(panels.mid(0, 5),
              QStringList({QStringLiteral("文件"), QStringLiteral("点云分割"), QStringLiteral("特征提取"),
                           QStringLiteral("显示模式"), QStringLiteral("截面分析")}));

    QStringList seen;
    for (const ActionRow& row : kRows) {
        const QString text = QString::fromUtf8(row.text);
        RibbonPanel* panel = home->panelByName(QString::fromUtf8(row.panel));
        ASSERT_TRUE(panel) << row.panel;
        QAction* action = actionByText(*window, text);
        ASSERT_TRUE(action) << row.text;
        RibbonToolButton* button = panel->buttonForAction(action);
        ASSERT_TRUE(button) << row.text;
        // The large flag means the button type is LargeButton, and a false flag means any other
        // type.
        EXPECT_EQ(button->buttonType() == RibbonToolButton::LargeButton, row.large) << row.text;
        EXPECT_EQ(action->isCheckable(), row.checkable) << row.text;
        EXPECT_EQ(action->isChecked(), row.checked) << row.text;
        EXPECT_EQ(action->isEnabled(), row.enabled) << row.text;
        EXPECT_EQ(action->parent(), window.window.get()) << row.text;
        // Object names equal the texts, except for "2D绘制", whose object name is "草图绘制".
        EXPECT_EQ(action->objectName(), text == QStringLiteral("2D绘制") ? QStringLiteral("草图绘制") : text);
        const QString icon = QStringLiteral(":/resources/icons/") + QString::fromUtf8(row.icon);
        // Both the resource file and the loaded icon are checked, so a wrong path fails even if
        // another icon is set.
        EXPECT_TRUE(QFile::exists(icon)) << row.icon;
        EXPECT_FALSE(action->icon().isNull()) << row.text;
        // The collected list follows kRows order, which fixes the order expected in the panels.
        seen << panel->title() + QLatin1Char('/') + text;
    }
    // Nothing else in these panels, and in this order.
    QStringList inPanels;
    for (RibbonPanel* panel : home->panels().mid(0, 5))
        for (QAction* action : panel->panelActions())
            inPanels << panel->title() + QLatin1Char('/') + action->text();
    // Any extra, missing or reordered action in the first five panels makes these lists differ.
    EXPECT_EQ(inPanels, seen);

    // The ten analysis actions the enabling slots switch.
    const QList<QAction*> analysis = {window->actionDenoise,           window->actionDownsample,
                                      window->actionPlaneSegmentation, window->actionCylinderSegmentation,
                                      window->actionResetSegmentation, window->actionUndoPreprocess,
                                      window->actionRedoPreprocess,    window->actionAutoExtract,
                                      window->actionManualRidge,       window->actionExportFeatureCSV};
    for (QAction* action : analysis) {
        ASSERT_TRUE(action);
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_EQ(window->actionManualRidge->text(), QStringLiteral("手动屋脊"));
    EXPECT_EQ(window->actionDraw3D, actionByText(*window, QStringLiteral("3D绘制")));
}

TEST(RibbonHome, ToolBarCarriesTheDisplayActionsBehindTheViews) {
    WindowUnderTest window(false);
    const QList<QAction*> actions = window->ui->mainToolBar->actions();
    // The tool bar holds exactly 12 actions, and the display actions sit at indices 7 to 11.
    ASSERT_EQ(actions.size(), 12);
    const QStringList texts = {QStringLiteral("反射率"), QStringLiteral("颜色"), QStringLiteral("透视/正交"),
                               QStringLiteral("显示加速"), QStringLiteral("点云大小")};
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(actions[7 + i]->text(), texts[i]);
        // The same actions as in the ribbon, so check states agree in both places.
        EXPECT_EQ(actions[7 + i], actionByText(*window, texts[i]));
    }
    QAction* pointSize = actions[11];
    EXPECT_FALSE(pointSize->icon().isNull());
    ASSERT_TRUE(pointSize->menu());
    // The point size action with its menu exists only on the tool bar, not in any home panel.
    for (RibbonPanel* panel : homeCategory(*window)->panels())
        EXPECT_FALSE(panel->buttonForAction(pointSize)) << panel->title().toStdString();
}

TEST(RibbonHome, DisplayAccelerationStartsFromTheSettingAndSwitchesOnlyTheView) {
    AppSettings& settings = AppSettings::instance();
    // The singleton setting is saved and restored at the end so other tests see its old value;
    // EXPECT failures do not skip the restore.
    const bool saved = settings.ShowAcceleration;
    for (bool start : {false, true}) {
        // The setting is written before the window is built, because the action and the view read
        // it at start.
        settings.ShowAcceleration = start;
        WindowUnderTest window(false);
        QAction* action = actionByText(*window, QStringLiteral("显示加速"));
        EXPECT_EQ(action->isChecked(), start);
        EXPECT_EQ(window->viewer->cameraMovementCallback->displayAcceleration, start);
        action->trigger();
        EXPECT_EQ(action->isChecked(), !start);
        EXPECT_EQ(window->viewer->cameraMovementCallback->displayAcceleration, !start);
        // Toggling changes the action and the view but leaves the stored setting alone.
        EXPECT_EQ(settings.ShowAcceleration, start);
    }
    settings.ShowAcceleration = saved;
}

TEST(RibbonHome, ProjectionAndColourModesSwitchTheView) {
    WindowUnderTest window(false);
    QAction* projection = actionByText(*window, QStringLiteral("透视/正交"));
    // The view starts in perspective, and each trigger flips it.
    EXPECT_TRUE(window->viewer->perspective);
    projection->trigger();
    EXPECT_FALSE(projection->isChecked());
    EXPECT_FALSE(window->viewer->perspective);
    projection->trigger();
    EXPECT_TRUE(window->viewer->perspective);

    actionByText(*window, QStringLiteral("反射率"))->trigger();
    // Intensity mode is expected on both the cloud group and the slice group.
    EXPECT_EQ(PointShader::colorMode(window->viewer->cloudGroup->getStateSet()), PointShader::Intensity);
    EXPECT_EQ(PointShader::colorMode(window->viewer->sliceGroup->getStateSet()), PointShader::Intensity);
    actionByText(*window, QStringLiteral("颜色"))->trigger();
    EXPECT_EQ(PointShader::colorMode(window->viewer->cloudGroup->getStateSet()), PointShader::Rgb);
}

TEST(RibbonHome, PointSizeControlsFollowEachOtherAndSizeCloudsAndSlices) {
    WindowUnderTest window(false);
    auto* spin = window->findChild<QSpinBox*>(QStringLiteral("pointSizeSpinBox"));
    auto* slider = window->findChild<QSlider*>(QStringLiteral("pointSizeSlider"));
    ASSERT_TRUE(spin && slider);
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->width(), 100);
    // The device pixel ratio is truncated to int, and both controls start at ten times it.
    const int ratio = int(window->viewer->devicePixelRatio);
    EXPECT_EQ(spin->value(), 10 * ratio);
    EXPECT_EQ(slider->value(), 10 * ratio);
    const osg::StateAttribute* segmentationBefore =
        window->viewer->segmentationGroup->getStateSet()->getAttribute(osg::StateAttribute::POINT);

    slider->setValue(25);
    EXPECT_EQ(spin->value(), 25);
    // Size is the control value divided by ten, so 25 gives 2.5 and 100 gives 10.
    EXPECT_FLOAT_EQ(forcedPointSize(*window), 2.5f);
    spin->setValue(100);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_FLOAT_EQ(forcedPointSize(*window), 10.0f);
    // The segmentation group keeps its own point attribute object, which the size controls leave
    // alone.
    EXPECT_EQ(window->viewer->segmentationGroup->getStateSet()->getAttribute(osg::StateAttribute::POINT),
              segmentationBefore);

    actionByText(*window, QStringLiteral("点云大小"))->trigger();
    // The point size action resets everything: size = ratio and controls = 10 x ratio, so a ratio
    // of 1 gives size 1 and controls at 10.
    EXPECT_FLOAT_EQ(forcedPointSize(*window), float(ratio));
    EXPECT_EQ(spin->value(), 10 * ratio);
    EXPECT_EQ(slider->value(), 10 * ratio);
}

TEST(RibbonHome, Draw3DFollowsItsHandlerBothWays) {
    WindowUnderTest window(false);
    QAction* action = window->actionDraw3D;
    // The program's own handler is the view's last one.
    Draw3DHelperHandle* handler = window->viewer->draw3DHelperHandle;
    ASSERT_NE(handler, nullptr);
    // Comparing against the last entry checks the handler's position among the viewer's event
    // handlers.
    EXPECT_EQ(window->viewer->viewer->getEventHandlers().back().get(),
              static_cast<osgGA::EventHandler*>(handler));

    // Switched on with no slice selected: the handler switches itself off again and the action
    // follows; the usage lines come after the handler's own.
    action->trigger();
    EXPECT_FALSE(handler->isActive());
    EXPECT_FALSE(action->isChecked());
    // Waits so the handler's and the window's info lines are all captured before reading the log.
    settle();
    const QStringList infos = window.texts(QtInfoMsg);
    ASSERT_GE(infos.size(), 4);
    // The last four info lines are an empty line followed by the three usage lines.
    EXPECT_EQ(infos.mid(infos.size() - 4),
              QStringList({QString(), QStringLiteral("部分功能请使用空格键切换绘制模式"),
                           QStringLiteral("1.点云吸附模式"), QStringLiteral("2.平面自由绘制模式")}));
    EXPECT_TRUE(infos.contains(QStringLiteral("未选中任何切片节点！")));

    // A re-edit switching the handler on checks the action; the handler switching off unchecks it.
    emit handler->onActiveChange(true);
    // A handler becoming active checks the action without triggering it.
    EXPECT_TRUE(action->isChecked());
    handler->setActive(false);
    EXPECT_FALSE(action->isChecked());
    // Unchecking by hand switches the handler off without the usage lines.
    emit handler->onActiveChange(true);
    // The log is cleared so that the check below sees only lines from the manual uncheck.
    window.clearLog();
    action->trigger();
    EXPECT_FALSE(handler->isActive());
    EXPECT_FALSE(action->isChecked());
    settle();
    EXPECT_FALSE(window.texts(QtInfoMsg).contains(QStringLiteral("部分功能请使用空格键切换绘制模式")));
}

TEST(RibbonHome, ClipActionSwitchesTheSegmentTool) {
    WindowUnderTest window(false);
    QAction* action = actionByText(*window, QStringLiteral("点云裁剪"));
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    ASSERT_NE(window->segmentTool, nullptr);
    // Checking the action activates the viewer's segment tool and shows its widget, and unchecking
    // reverses both.
    EXPECT_TRUE(window->viewer->segmentToolActive);
    EXPECT_TRUE(window->segmentTool->isVisible());
    action->trigger();
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(window->viewer->segmentToolActive);
    EXPECT_FALSE(window->segmentTool->isVisible());
}

TEST(RibbonHome, SliceActionSwitchesSlicingOnAndOff) {
    WindowUnderTest window(false);
    QAction* action = actionByText(*window, QStringLiteral("点云切片"));
    ASSERT_TRUE(window->floatingToolBar);
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    // The slice action only shows and hides the floating tool bar here.
    EXPECT_TRUE(window->floatingToolBar->isVisible());
    action->trigger();
    EXPECT_FALSE(window->floatingToolBar->isVisible());
}

TEST(RibbonHome, FileAndSettingsActionsOpenTheirDialogs) {
    WindowUnderTest window;
    // "加载点云" asks for a file; cancelled here.
    const std::shared_ptr<DialogWatch> files = answerNextFileDialog(QString());
    actionByText(*window, QStringLiteral("加载点云"))->trigger();
    EXPECT_EQ(files->title, QStringLiteral("选择点云文件"));

    actionByText(*window, QStringLiteral("参数设置"))->trigger();
    // The settings dialog is found by object name under the window. It is rejected at the end so
    // it does not stay open.
    auto* settingsDialog = window->findChild<QDialog*>(QStringLiteral("settingsDialog"));
    ASSERT_TRUE(settingsDialog);
    EXPECT_TRUE(settingsDialog->isVisible());
    settingsDialog->reject();
}

} // namespace
