// Icons of the 2D drawing dock's tool bar ("tool_2d/"). Included by IconPainter.cpp after
// RibbonViewIcons.h, whose pens and shapes they share, so the 2D tools look like their 3D cousins.
#pragma once

namespace tool_2d_icons {

using namespace ribbon_view_icons;

// A band of slice points along a wall, as the canvas shows it.
void wallPoints(QPainter& p, double y, double from, double to) {
    p.setPen(Qt::NoPen);
    p.setBrush(kPoint);
    unsigned state = 11;
    for (double x = from; x <= to; x += 3.0) {
        state = state * 1103515245u + 12345u;
        const double jitter = double((state >> 8) & 0xFF) / 255.0 * 8.0 - 4.0;
        p.drawEllipse(QPointF(x, y + jitter), 1.7, 1.7);
    }
}

void paintDraw(QPainter& p) {
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(8, 54), QPointF(20, 30), QPointF(36, 40)}));
    paintPen(p, QPointF(36, 40), 26.0);
}

// One click on the points gives the wall between the band's two farthest points.
void paintFit(QPainter& p) {
    wallPoints(p, 38, 6, 58);
    p.setPen(ink(4.0, kRed));
    p.drawLine(QPointF(8, 38), QPointF(56, 38));
    vertex(p, QPointF(8, 38));
    vertex(p, QPointF(56, 38));
    // The click.
    p.setPen(ink(2.5, kOrange));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(30, 38), 7, 7);
    p.drawLine(QPointF(30, 12), QPointF(30, 26));
    arrowHead(p, QPointF(30, 30), QPointF(30, 12), 8.0);
}

void paintSingleDelete(QPainter& p) {
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(8, 46), QPointF(30, 20)}));
    cross(p, QPointF(44, 42), 10.0);
}

void paintGroupDelete(QPainter& p) {
    dashedRect(p, QRectF(6, 10, 44, 38));
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(12, 40), QPointF(26, 18), QPointF(42, 34)}), false);
    cross(p, QPointF(48, 48), 9.0);
}

// Two line ends joined by a new line.
void paintConnect(QPainter& p) {
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(6, 50), QPointF(22, 34)}));
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(42, 30), QPointF(58, 14)}));
    QPen dashed = ink(3.0, kGreen);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(22, 34), QPointF(42, 30));
    vertex(p, QPointF(22, 34), kGreen, 5.0);
    vertex(p, QPointF(42, 30), kGreen, 5.0);
}

// A line end dragged by its handle.
void paintMove(QPainter& p) {
    polyline(p, QPolygonF(QVector<QPointF>{QPointF(8, 52), QPointF(34, 26)}), false);
    vertex(p, QPointF(8, 52));
    p.setPen(ink(2.5, kHighlight));
    p.setBrush(QColor(0x1f, 0x78, 0xd1, 60));
    p.drawEllipse(QPointF(34, 26), 7, 7);
    const QPointF c(34, 26);
    for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        p.setPen(ink(2.5, kOrange));
        p.drawLine(c + d * 10.0, c + d * 20.0);
        paintArrowHead(p, c + d * 26.0, c + d * 10.0, 7.0, kOrange);
    }
}

// The slice's points and the outline the automatic sketch finds on them.
void paintFigure(QPainter& p) {
    wallPoints(p, 12, 10, 54);
    wallPoints(p, 52, 10, 54);
    p.save();
    p.translate(64, 0);
    p.rotate(90);
    wallPoints(p, 54, 12, 52);
    wallPoints(p, 10, 12, 52);
    p.restore();
    p.setPen(ink(3.5, kRed));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(10, 12, 44, 40));
    paintArrowHead(p, QPointF(40, 32), QPointF(24, 32), 12.0, kOrange);
}

void paintCanvasCircle(QPainter& p) {
    p.setPen(ink(4.0, kRed));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 22, 22);
    p.setPen(ink(2.0));
    p.drawLine(QPointF(32, 32), QPointF(54, 32));
    vertex(p, QPointF(32, 32));
}

// A quarter turn of the view: the canvas frame and a curved arrow around it.
void paintRotate(QPainter& p, bool clockwise) {
    if (!clockwise) {
        p.translate(64, 0);
        p.scale(-1, 1);
    }
    p.setPen(ink(2.5));
    p.setBrush(kFace);
    p.drawRect(QRectF(20, 22, 24, 20));
    p.setPen(ink(4.5, kHighlight));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 8, 48, 48), 150 * 16, -240 * 16);
    // The arc ends at 270 degrees (bottom centre) turning clockwise: the head points left.
    paintArrowHead(p, QPointF(26, 57), QPointF(36, 57), 11.0, kHighlight);
}

// Paints every icon of the folder; false when one could not be written.
bool paintAll(const QDir& out) {
    if (!QDir().mkpath(out.filePath(QStringLiteral("tool_2d")))) return false;
    const NamedPainters icons = {
        {"tool_2d/tool_2d_draw.png", paintDraw},
        {"tool_2d/tool_2d_fit.png", paintFit},
        {"tool_2d/tool_2d_single_delete.png", paintSingleDelete},
        {"tool_2d/tool_2d_group_delete.png", paintGroupDelete},
        {"tool_2d/tool_2d_connect.png", paintConnect},
        {"tool_2d/tool_2d_move.png", paintMove},
        {"tool_2d/tool_2d_figure.png", paintFigure},
        {"tool_2d/tool_2d_circle.png", paintCanvasCircle},
        {"tool_2d/tool_2d_save.png", paintSave},
        {"tool_2d/tool_2d_left_rotate.png", [](QPainter& p) { paintRotate(p, false); }},
        {"tool_2d/tool_2d_right_rotate.png", [](QPainter& p) { paintRotate(p, true); }},
    };
    return paintNamed(out, icons);
}

} // namespace tool_2d_icons
