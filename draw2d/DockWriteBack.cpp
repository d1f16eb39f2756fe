// Writing the canvas back into the 3D scene: the drawing, at the slice's mean height, is mapped from
// the canvas frame into scene coordinates with the projection of the loaded slice and written as a
// sketch node by the one sketch writer, so the tree, the DXF export and the 3D editor read it like any
// other sketch.
#include "Draw_Line_DockWidget.h"

#include "CanvasDrawingReader.h"
#include "PointCloudItem.h"

#include "common/Sketch.h"
#include "scene/OSGViewer.h"
#include "scene/OsgEigen.h"
#include "slicing/SketchNode.h"

#include <QDebug>
#include <QInputDialog>

namespace {

using morvane::toEigen;

void addLines(morvane::Sketch& sketch, const std::vector<draw2d::ScenePolyline>& lines,
              morvane::SketchLineKind kind) {
    for (const draw2d::ScenePolyline& line : lines)
        sketch.lines.push_back({kind, morvane::SketchPoints(line.begin(), line.end())});
}

} // namespace

void Draw_Line_DockWidget::saveInTree() {
    if (!viewer || !cloudItem) return;
    bool accepted = false;
    QString name = QInputDialog::getText(this, QStringLiteral("保存草图"), QStringLiteral("请输入名称："),
                                         QLineEdit::Normal, QStringLiteral("草图"), &accepted);
    if (!accepted) {
        qInfo().noquote() << QStringLiteral("用户取消命名，保存失败！");
        return;
    }
    if (name.isEmpty()) name = QStringLiteral("草图");

    const draw2d::CanvasPointList& points = cloudItem->allPoints();
    if (points.empty()) return;
    const double height = draw2d::meanHeight(points);

    const draw2d::CanvasDrawing drawing = readCanvasDrawing(scene, cloudItem);
    if (drawing.empty()) {
        qInfo().noquote() << "No lines or circles to save!";
        return;
    }
    const draw2d::SceneDrawing world = draw2d::canvasDrawingToScene(drawing, height, rotation, offset);

    morvane::Sketch sketch;
    sketch.name = name.toStdString();
    sketch.planeNormal = toEigen(slicePlaneNormal);
    sketch.planePoint = toEigen(slicePlanePoint);
    sketch.sourceSliceKey = sliceKey;
    addLines(sketch, world.open, morvane::SketchLineKind::LineStrip);
    addLines(sketch, world.closed, morvane::SketchLineKind::Circle);
    addDrawnSketch(*viewer, sketch);
}
