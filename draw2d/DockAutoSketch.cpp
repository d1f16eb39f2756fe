// The automatic sketch on the canvas: the slice's canvas points are traced into polygons
// (draw2d/RasterSketch.h) whose edges become tagged red lines; a strip below the tool bar sets the
// simplification and accepts the lines as one undo step or discards them.
#include "Draw_Line_DockWidget.h"

#include "CanvasCommand.h"
#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"
#include "RasterSketch.h"

#include <QAction>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

void Draw_Line_DockWidget::showSimplifyDialog(bool checked) {
    if (!checked) {
        if (simplifyWidget) simplifyWidget->hide();
        return;
    }
    if (!simplifyWidget) {
        simplifyWidget = new QWidget(this);
        simplifyWidget->setMaximumWidth(500);
        auto* row = new QHBoxLayout(simplifyWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        row->setAlignment(Qt::AlignLeft);
        slider = new QSlider(Qt::Horizontal, simplifyWidget);
        slider->setRange(1, 50);
        slider->setValue(30);
        slider->setToolTip(QStringLiteral("简化精度(Epsilon)"));
        slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        confirmButton = new QPushButton(QStringLiteral("确定"), simplifyWidget);
        confirmButton->setMaximumWidth(60);
        cancelButton = new QPushButton(QStringLiteral("取消"), simplifyWidget);
        cancelButton->setMaximumWidth(60);
        row->addWidget(slider);
        row->addWidget(confirmButton);
        row->addWidget(cancelButton);
        layout->insertWidget(1, simplifyWidget);
        connect(slider, &QSlider::valueChanged, this, [this](int value) {
            epsilon = value;
            generateSketch();
        });
        connect(confirmButton, &QPushButton::clicked, this, &Draw_Line_DockWidget::acceptGeneratedLines);
        connect(cancelButton, &QPushButton::clicked, this, [this] {
            removeGeneratedLines();
            generateAction->setChecked(false);
        });
    }
    simplifyWidget->show();
    generateSketch();
}

void Draw_Line_DockWidget::generateSketch() {
    if (!cloudItem) return;
    const draw2d::CanvasPointList& points = cloudItem->allPoints();
    if (points.empty()) return;
    removeGeneratedLines();
    generatedLines.clear();

    draw2d::RasterSketchParams params;
    params.epsilon = epsilon;
    for (const draw2d::CanvasSegment& segment : draw2d::polygonEdges(draw2d::rasterSketch(points, params))) {
        auto* line = new MyLineItem(QLineF(segment.a.x(), segment.a.y(), segment.b.x(), segment.b.y()));
        line->setPen(canvas::finishedPen());
        line->setData(canvas::SketchTagKey, canvas::sketchLineTag());
        generatedLines.append(line);
    }
    for (MyLineItem* line : generatedLines)
        scene->addItem(line);
}

void Draw_Line_DockWidget::acceptGeneratedLines() {
    generateAction->setChecked(false);
    if (generatedLines.isEmpty()) return;
    QList<QGraphicsItem*> items;
    for (MyLineItem* line : generatedLines) {
        // Accepted lines are part of the drawing now: without the tag, a later generation or "取消"
        // leaves them (and the command that lists them) alone.
        line->setData(canvas::SketchTagKey, QVariant());
        items.append(line);
    }
    view->pushCommand(new AddMultipleLinesCommand(scene, items));
    generatedLines.clear();
}

void Draw_Line_DockWidget::removeGeneratedLines() {
    const QList<QGraphicsItem*> items = scene->items();
    for (QGraphicsItem* item : items) {
        if (item->type() != QGraphicsLineItem::Type) continue;
        const QVariant tag = item->data(canvas::SketchTagKey);
        if (!tag.isValid() || tag.toString() != canvas::sketchLineTag()) continue;
        generatedLines.removeAll(static_cast<MyLineItem*>(item));
        // Deleted unless a command still lists it (a single delete of a pending line, say).
        view->releaseItem(item);
    }
}
