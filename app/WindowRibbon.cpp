// Main window: the ribbon's categories "开始", "视图" and "设置", and the panels of "开始" (files,
// cloud cleaning and segmentation, feature extraction, display modes, section analysis) with the
// display actions of the tool bar. Every action is a thin switch onto a slot of the window, an
// operation of the 3D view or a tool handler.
#include "Window.h"

#include "AppSettings.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "scene/OSGViewer.h"
#include "scene/PointShader.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "ribbon/RibbonMenu.h"
#include "ribbon/RibbonPanel.h"
#include "ui_Window.h"

#include <osg/Point>

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

void Window::initRibbon(RibbonBar* bar) {
    // Each category is added to the bar before its panels are built.
    auto* start = new RibbonCategory(QStringLiteral("开始"));
    bar->addCategoryPage(start);
    createStartPannels(start);
    createDrawPannel(start);

    auto* view = new RibbonCategory(QStringLiteral("视图"));
    bar->addCategoryPage(view);
    createViewCategory(view);

    auto* settingsPage = new RibbonCategory(QStringLiteral("设置"));
    bar->addCategoryPage(settingsPage);
    createSettingsCategory(settingsPage);
}

namespace {

// An action of the window whose object name is its text.
QAction* makeAction(Window* window, const QString& text, const QString& icon, bool checkable = false,
                    bool checked = false) {
    auto* action = new QAction(QIcon(QStringLiteral(":/resources/icons/") + icon), text, window);
    action->setObjectName(text);
    action->setCheckable(checkable);
    if (checkable) action->setChecked(checked);
    return action;
}

QAction* makeDisabledAction(Window* window, const QString& text, const QString& icon,
                            bool checkable = false) {
    QAction* action = makeAction(window, text, icon, checkable);
    action->setEnabled(false);
    return action;
}

// One new size attribute per change, shared by the clouds and the slices; the segmentation and
// sketch groups keep theirs.
void applyPointSize(OSGViewer* viewer, float size) {
    if (!viewer) return;
    osg::ref_ptr<osg::Point> point = new osg::Point(size);
    for (osg::Group* group : {viewer->cloudGroup.get(), viewer->sliceGroup.get()})
        if (group)
            group->getOrCreateStateSet()->setAttribute(point.get(), osg::StateAttribute::ON |
                                                                        osg::StateAttribute::OVERRIDE);
}

// The desktop's device pixel ratio, an integer.
int desktopPixelRatio() {
    return QApplication::desktop()->devicePixelRatio();
}

} // namespace

void Window::createStartPannels(RibbonCategory* page) {
    // Files.
    RibbonPanel* files = page->addPanel(QStringLiteral("文件"));
    QAction* open = makeAction(this, QStringLiteral("加载点云"), QStringLiteral("fileopen.png"));
    QAction* batch = makeAction(this, QStringLiteral("批量导入"), QStringLiteral("filebatchimport.png"));
    QAction* metadata = makeAction(this, QStringLiteral("元数据管理"), QStringLiteral("tool_open.png"));
    files->addLargeAction(open);
    files->addLargeAction(batch);
    files->addLargeAction(metadata);
    connect(open, &QAction::triggered, this, &Window::onOpen);
    connect(batch, &QAction::triggered, this, &Window::onBatchImport);
    connect(metadata, &QAction::triggered, this, &Window::onMetadataManager);

    // Cloud cleaning and segmentation: disabled until the analysis enables them.
    RibbonPanel* segmentation = page->addPanel(QStringLiteral("点云分割"));
    actionDenoise = makeDisabledAction(this, QStringLiteral("去噪"), QStringLiteral("noise_reduction.png"));
    actionDownsample =
        makeDisabledAction(this, QStringLiteral("降采样"), QStringLiteral("pcloud_simplify_pro.png"));
    actionUndoPreprocess =
        makeDisabledAction(this, QStringLiteral("撤销"), QStringLiteral("draw/tool_undo.png"));
    actionRedoPreprocess =
        makeDisabledAction(this, QStringLiteral("重做"), QStringLiteral("draw/tool_redo.png"));
    actionPlaneSegmentation =
        makeDisabledAction(this, QStringLiteral("平面分割"), QStringLiteral("plane_segmentation.png"));
    actionCylinderSegmentation =
        makeDisabledAction(this, QStringLiteral("圆柱分割"), QStringLiteral("cylin_segmentation.png"));
    actionResetSegmentation =
        makeDisabledAction(this, QStringLiteral("重置"), QStringLiteral("tool_clear_pick_point_cloud.png"));
    segmentation->addLargeAction(actionDenoise);
    segmentation->addLargeAction(actionDownsample);
    segmentation->addSmallAction(actionUndoPreprocess);
    segmentation->addSmallAction(actionRedoPreprocess);
    segmentation->addLargeAction(actionPlaneSegmentation);
    segmentation->addLargeAction(actionCylinderSegmentation);
    segmentation->addSmallAction(actionResetSegmentation);
    connect(actionDenoise, &QAction::triggered, this, &Window::onDenoise);
    connect(actionDownsample, &QAction::triggered, this, &Window::onDownsample);
    connect(actionUndoPreprocess, &QAction::triggered, this, &Window::onUndoPreprocess);
    connect(actionRedoPreprocess, &QAction::triggered, this, &Window::onRedoPreprocess);
    connect(actionPlaneSegmentation, &QAction::triggered, this, &Window::onPlaneSegmentation);
    connect(actionCylinderSegmentation, &QAction::triggered, this, &Window::onCylinderSegmentation);
    connect(actionResetSegmentation, &QAction::triggered, this, &Window::onResetSegmentation);

    // Feature extraction: disabled as well. "手动屋脊" is checkable; its slot sets the check state
    // while a pick runs.
    RibbonPanel* features = page->addPanel(QStringLiteral("特征提取"));
    actionAutoExtract =
        makeDisabledAction(this, QStringLiteral("自动提取"), QStringLiteral("automatic_extraction.png"));
    actionManualRidge =
        makeDisabledAction(this, QStringLiteral("手动屋脊"), QStringLiteral("manual_extraction.png"), true);
    actionExportFeatureCSV =
        makeDisabledAction(this, QStringLiteral("导出CSV"), QStringLiteral("feature_export_csv.png"));
    features->addLargeAction(actionAutoExtract);
    features->addLargeAction(actionManualRidge);
    features->addLargeAction(actionExportFeatureCSV);
    connect(actionAutoExtract, &QAction::triggered, this, &Window::onAutoExtract);
    connect(actionManualRidge, &QAction::triggered, this, &Window::onManualRidge);
    connect(actionExportFeatureCSV, &QAction::triggered, this, &Window::onExportFeatureCSV);

    // Display modes. Check states are set before the connections, so building calls nothing.
    RibbonPanel* display = page->addPanel(QStringLiteral("显示模式"));
    QAction* intensity = makeAction(this, QStringLiteral("反射率"), QStringLiteral("tool_p_inf.png"));
    QAction* colour = makeAction(this, QStringLiteral("颜色"), QStringLiteral("tool_rgb.png"));
    QAction* projection =
        makeAction(this, QStringLiteral("透视/正交"), QStringLiteral("snap_shot.png"), true, true);
    QAction* acceleration = makeAction(this, QStringLiteral("显示加速"), QStringLiteral("cloud-ay.png"), true,
                                       settings.ShowAcceleration);
    if (viewer && viewer->cameraMovementCallback)
        viewer->cameraMovementCallback->displayAcceleration = settings.ShowAcceleration;
    display->addLargeAction(intensity);
    display->addLargeAction(colour);
    display->addLargeAction(projection);
    display->addLargeAction(acceleration);
    connect(intensity, &QAction::triggered, this, [this] {
        if (viewer) viewer->setColorMode(PointShader::Intensity, true);
    });
    connect(colour, &QAction::triggered, this, [this] {
        if (viewer) viewer->setColorMode(PointShader::Rgb, true);
    });
    connect(projection, &QAction::triggered, this, [this](bool checked) {
        if (!viewer) return;
        viewer->setProjection(viewer->getCamera(), checked);
        viewer->fitView();
    });
    // Only the view's switch follows the action; the setting keeps its value.
    connect(acceleration, &QAction::triggered, this, [this](bool checked) {
        if (viewer && viewer->cameraMovementCallback)
            viewer->cameraMovementCallback->displayAcceleration = checked;
    });
    QAction* pointSize = createPointSizeAction();

    // The display actions also stand on the tool bar, behind the view actions; the point size
    // lives there only.
    QToolBar* toolBar = ui->mainToolBar;
    toolBar->addAction(intensity);
    toolBar->addAction(colour);
    toolBar->addAction(projection);
    toolBar->addAction(acceleration);
    toolBar->addAction(pointSize);
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(pointSize)))
        button->setPopupMode(QToolButton::MenuButtonPopup);

    // Section analysis: slicing and sketching.
    RibbonPanel* section = page->addPanel(QStringLiteral("截面分析"));
    QAction* clip = makeAction(this, QStringLiteral("点云裁剪"), QStringLiteral("tool_cut_2.png"), true);
    QAction* slice = makeAction(this, QStringLiteral("点云切片"), QStringLiteral("tool_splice.png"), true);
    actionDraw3D =
        makeAction(this, QStringLiteral("3D绘制"), QStringLiteral("roof_tool_line_draw_pen.png"), true);
    QAction* draw2D =
        makeAction(this, QStringLiteral("2D绘制"), QStringLiteral("roof_tool_line_draw_pen.png"));
    draw2D->setObjectName(QStringLiteral("草图绘制"));
    QAction* parameters =
        makeAction(this, QStringLiteral("参数设置"), QStringLiteral("setting/setting_panel.png"));
    for (QAction* action : {clip, slice, actionDraw3D, draw2D, parameters})
        section->addLargeAction(action);
    connect(clip, &QAction::triggered, this,
            [this, clip](bool checked) { onSegmentToolToggled(checked, clip); });
    connect(slice, &QAction::triggered, this, &Window::onSliceToggled);
    if (Draw3DHelperHandle* handler = viewer ? viewer->draw3DHelperHandle : nullptr) {
        connect(actionDraw3D, &QAction::triggered, this, [handler](bool checked) {
            handler->setActive(checked);
            if (!checked) return;
            qInfo() << "";
            qInfo() << "部分功能请使用空格键切换绘制模式";
            qInfo() << "1.点云吸附模式";
            qInfo() << "2.平面自由绘制模式";
        });
        // The action follows the handler, also when it switches itself off or a re-edit switches it on.
        connect(handler, &ToolBaseHandle::onActiveChange, this,
                [action = actionDraw3D](bool active) { setActionChecked(action, active); });
    }
    connect(draw2D, &QAction::triggered, this, &Window::openDrawLineDock);
    connect(parameters, &QAction::triggered, this, &Window::openSettings);
}

QAction* Window::createPointSizeAction() {
    QAction* action = makeAction(this, QStringLiteral("点云大小"), QStringLiteral("tool_dianyun.png"));
    auto* menu = new RibbonMenu(this);
    menu->setObjectName(QStringLiteral("pointSizeMenu"));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* label = new QLabel(QStringLiteral("点云大小:"));
    auto* spinBox = new QSpinBox;
    spinBox->setObjectName(QStringLiteral("pointSizeSpinBox"));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("pointSizeSlider"));
    slider->setFixedWidth(100);
    row->addWidget(label);
    row->addWidget(spinBox);
    row->addWidget(slider);
    menu->addWidget(content);
    action->setMenu(menu);

    // Tenths of a pixel: 10 is one pixel at the desktop's ratio.
    const int ratio = desktopPixelRatio();
    spinBox->setRange(1, 100);
    spinBox->setSingleStep(1);
    slider->setRange(1, 100);
    slider->setSingleStep(1);
    spinBox->setValue(10 * ratio);
    slider->setValue(10 * ratio);

    // Each control follows the other; an equal value emits nothing, so they settle at once.
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    connect(
        slider, &QSlider::valueChanged, this, [this](int value) { applyPointSize(viewer, value / 10.0f); },
        Qt::DirectConnection);
    // The action itself returns to one pixel at the desktop's ratio.
    connect(action, &QAction::triggered, this, [this, slider, spinBox, ratio] {
        applyPointSize(viewer, static_cast<float>(ratio));
        slider->setValue(10 * ratio);
        spinBox->setValue(10 * ratio);
    });
    return action;
}
