/*
 * Builds the 2D drawing dock: a tool bar made from a fixed table of actions above a MyGraphicsView
 * that shows a QGraphicsScene owned by the dock. Each tool's toggle either sets a numbered view
 * mode or view->deleteMode, and switching a tool off resets it to 0. Loaded slice points are shown
 * as a PointCloudItem, after which the view is refitted. The dock keeps cloudItem and
 * view->cloudItem pointing at the same item, and the view is destroyed before the scene.
 */
#include "Draw_Line_DockWidget.h"

#include "CanvasFit.h"
#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"
#include "SliceProjection.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// One tool-bar entry: its label as UTF-8, an icon resource path, and whether it stays checked.
struct ToolAction {
    const char* text;
    const char* icon;
    bool checkable;
};

// The tool bar, in order; the first 13 share one exclusive group.
const ToolAction ToolActions[] = {
    {"画笔工具", ":/resources/icons/tool_2d/tool_2d_draw.png", true},
    {"单点拟合", ":/resources/icons/tool_2d/tool_2d_fit.png", true},
    {"单点拟合（闭合模式）", ":/resources/icons/tool_2d/tool_2d_fit.png", true},
    {"单个删除", ":/resources/icons/tool_2d/tool_2d_single_delete.png", true},
    {"矩形删除", ":/resources/icons/tool_2d/tool_2d_group_delete.png", true},
    {"连接", ":/resources/icons/tool_2d/tool_2d_connect.png", true},
    {"调整", ":/resources/icons/tool_2d/tool_2d_move.png", true},
    {"生成草图", ":/resources/icons/tool_2d/tool_2d_figure.png", true},
    {"绘制圆", ":/resources/icons/tool_2d/tool_2d_circle.png", true},
    {"绘制单扇门", ":/resources/icons/draw/draw-single-door.png", true},
    {"绘制双扇门", ":/resources/icons/draw/draw-double-door.png", true},
    {"绘制窗户", ":/resources/icons/draw/draw-window.png", true},
    {"保存草图", ":/resources/icons/tool_2d/tool_2d_save.png", false},
    {"逆时针旋转90度", ":/resources/icons/tool_2d/tool_2d_left_rotate.png", false},
    {"顺时针旋转90度", ":/resources/icons/tool_2d/tool_2d_right_rotate.png", false},
    {"撤销", ":/resources/icons/draw/tool_undo.png", false},
    {"前进", ":/resources/icons/draw/tool_redo.png", false},
};
// Indices 0 to 12 join the exclusive group; the constructor addresses actions by index, so
// reordering the table reorders every actions[i] below.
constexpr int GroupedActions = 13;

// The point item lies below every drawing, so clicks on lines inside the cloud reach the lines.
constexpr double CloudItemZ = -1.0;

} // namespace

Draw_Line_DockWidget::Draw_Line_DockWidget(QWidget* parent, OSGViewer* viewer_)
    : QDockWidget(parent), viewer(viewer_) {
    // Without a viewer the view uses a device pixel ratio of 1.0.
    view = new MyGraphicsView(this, viewer ? viewer->devicePixelRatio : 1.0);
    scene = new QGraphicsScene(this);
    content = new QWidget(this);
    layout = new QVBoxLayout(content);
    tools = new QToolBar(content);
    // The dock is capped at half the viewer's width, truncated to whole pixels.
    if (viewer) setMaximumWidth(int(viewer->width() / 2.0));
    setWidget(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(view);
    view->setScene(scene);

    QList<QAction*> actions;
    auto* group = new QActionGroup(this);
    // A second click on the checked tool switches it off.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int i = 0; i < int(std::size(ToolActions)); ++i) {
        auto* action = new QAction(QIcon(QString::fromLatin1(ToolActions[i].icon)), QString(), this);
        // Labels are UTF-8 text while icon paths are plain Latin-1.
        action->setText(QString::fromUtf8(ToolActions[i].text));
        action->setCheckable(ToolActions[i].checkable);
        if (i < GroupedActions) group->addAction(action);
        tools->addAction(action);
        actions << action;
    }
    // Only these two actions are kept beyond the constructor; generateAction is unchecked again
    // when generated lines are accepted or discarded.
    penAction = actions[0];
    generateAction = actions[7];

    // Makes a toggled handler for a mode, e.g. modeWhenOn(2) sets mode 2 when checked and 0 when
    // unchecked.
    auto modeWhenOn = [this](int mode) { return [this, mode](bool on) { view->setMode(on ? mode : 0); }; };
    // The pen tool is mode 1; turning it off also clears the cloud's highlight with index -1.
    connect(actions[0], &QAction::toggled, this, [this](bool on) {
        view->setMode(on ? 1 : 0);
        if (on)
            view->translate(QPointF(0, 0));
        else if (cloudItem)
            cloudItem->setHighlightIndex(-1);
    });
    connect(actions[1], &QAction::toggled, this, modeWhenOn(2));
    connect(actions[2], &QAction::toggled, this, modeWhenOn(6));
    // The two delete tools set view->deleteMode (1 single, 2 rectangle) and leave the mode
    // untouched.
    connect(actions[3], &QAction::toggled, this, [this](bool on) { view->deleteMode = on ? 1 : 0; });
    connect(actions[4], &QAction::toggled, this, [this](bool on) { view->deleteMode = on ? 2 : 0; });
    connect(actions[5], &QAction::toggled, this, modeWhenOn(3));
    // Leaving the adjust tool (mode 4) drops its hover state and handles from the view.
    connect(actions[6], &QAction::toggled, this, [this](bool on) {
        view->setMode(on ? 4 : 0);
        if (on)
            view->translate(QPointF(0, 0));
        else {
            view->forgetAdjustHover();
            view->clearAdjustHandles();
        }
    });
    connect(actions[7], &QAction::toggled, this, &Draw_Line_DockWidget::showSimplifyDialog);
    // The circle tool is mode 5 and listens to triggered, so it reacts to the user's clicks on
    // this action.
    connect(actions[8], &QAction::triggered, this, [this](bool checked) {
        view->setMode(checked ? 5 : 0);
        if (checked) view->translate(QPointF(0, 0));
    });
    connect(actions[9], &QAction::toggled, this, &Draw_Line_DockWidget::toggleSingleDoorTool);
    connect(actions[10], &QAction::toggled, this, &Draw_Line_DockWidget::toggleDoubleDoorTool);
    // The window tool is mode 9; the door tools (502, 503) go through toggleDoorTool with modes 7
    // and 8.
    connect(actions[11], &QAction::toggled, this, modeWhenOn(9));
    connect(actions[12], &QAction::triggered, this, &Draw_Line_DockWidget::saveInTree);
    connect(actions[13], &QAction::triggered, this, [this] {
        // Anchoring at the view centre makes the 90-degree turn pivot about the visible middle; a
        // negative angle turns counter-clockwise on screen.
        view->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
        view->rotate(-90.0);
    });
    connect(actions[14], &QAction::triggered, this, [this] {
        view->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
        view->rotate(90.0);
    });
    connect(actions[15], &QAction::triggered, view, &MyGraphicsView::undo);
    connect(actions[16], &QAction::triggered, view, &MyGraphicsView::redo);
}

Draw_Line_DockWidget::~Draw_Line_DockWidget() {
    // The view frees the items only its commands still hold, which needs the scene alive.
    delete view;
    view = nullptr;
}

Eigen::Matrix3d Draw_Line_DockWidget::rotationToXY(const Eigen::Vector3d& normal) {
    return draw2d::rotationToXY(normal);
}

void Draw_Line_DockWidget::toggleSingleDoorTool(bool checked) {
    toggleDoorTool(checked, 7);
}
void Draw_Line_DockWidget::toggleDoubleDoorTool(bool checked) {
    toggleDoorTool(checked, 8);
}

// Shared by both door tools: the thickness strip is built once on first use, reused afterwards and
// only hidden when the tool is switched off.
void Draw_Line_DockWidget::toggleDoorTool(bool checked, int mode) {
    if (!checked) {
        view->setMode(0);
        if (doorThicknessWidget) doorThicknessWidget->hide();
        return;
    }
    view->setMode(mode);
    if (!doorThicknessWidget) {
        doorThicknessWidget = new QWidget(this);
        doorThicknessWidget->setMaximumWidth(200);
        auto* row = new QHBoxLayout(doorThicknessWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        doorThicknessLabel = new QLabel(QStringLiteral("门厚度:"), doorThicknessWidget);
        doorThicknessLabel->setMaximumWidth(50);
        doorThicknessSpin = new QDoubleSpinBox(doorThicknessWidget);
        // The value 0.04 is set before the signal is connected, so view->doorThickness only
        // changes once the user edits the spin box.
        doorThicknessSpin->setRange(0.01, 10.0);
        doorThicknessSpin->setValue(0.04);
        doorThicknessSpin->setSingleStep(0.01);
        row->addWidget(doorThicknessLabel);
        row->addWidget(doorThicknessSpin);
        // Index 1 places the strip between the tool bar and the view.
        layout->insertWidget(1, doorThicknessWidget);
        connect(doorThicknessSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this](double value) { view->doorThickness = value; });
    }
    doorThicknessWidget->show();
}

void Draw_Line_DockWidget::wheelEvent(QWheelEvent* event) {
    // A positive vertical delta zooms in by 1.15, and anything else zooms out by the same factor;
    // two steps up then one down leaves 1.15.
    const double factor = event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15;
    view->scale(factor, factor);
    event->accept();
}

void Draw_Line_DockWidget::setCanvasCloud(const draw2d::CanvasPointList& displayPoints,
                                          const draw2d::CanvasPointList& allPoints) {
    // The old cloud is deleted and the view's copy of the pointer is cleared with it, so the view
    // never holds a freed item.
    if (cloudItem) {
        scene->removeItem(cloudItem);
        delete cloudItem;
        cloudItem = nullptr;
        view->cloudItem = nullptr;
    }
    cloudItem = new PointCloudItem(displayPoints, allPoints);
    cloudItem->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    cloudItem->setZValue(CloudItemZ);
    scene->addItem(cloudItem);
    view->cloudItem = cloudItem;
    view->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);

    // The scene rect ends as the bounds of every item, so drawings that reach beyond the cloud
    // stay in the scrollable area.
    scene->setSceneRect(cloudItem->boundingRect());
    const QRectF r = scene->itemsBoundingRect();
    scene->setSceneRect(r);

    // Earlier zoom and rotations are dropped before the new fit is applied.
    view->resetTransform();
    // Half the viewer's width is used when a viewer exists, otherwise half the viewport's width.
    const double halfWidth = (viewer ? viewer->width() : view->viewport()->width()) / 2.0;
    const double s = draw2d::fitViewScale(halfWidth, r.width(), r.height());
    view->scale(s, s);
    view->centerOn(r.center());
}

draw2d::CanvasPointList Draw_Line_DockWidget::cloudPoints() const {
    // Returns a copy of the full point list, or an empty list when no cloud is loaded.
    return cloudItem ? cloudItem->allPoints() : draw2d::CanvasPointList();
}
