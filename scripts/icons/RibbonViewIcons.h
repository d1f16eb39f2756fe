// Icons of the ribbon's 3D drawing tools ("draw/") and of the settings category ("setting/").
// Included by IconPainter.cpp after its helpers (paint, save, the colours).
#pragma once

namespace ribbon_view_icons {

// Shared palette: kInk is the default colour of ink() pens and the fill of walls and keys.
const QColor kInk(0x2c, 0x3e, 0x50);
const QColor kRed(0xd6, 0x30, 0x31);
const QColor kGreen(0x27, 0xae, 0x60);
const QColor kOrange(0xe6, 0x7e, 0x22);

// Round caps and joins, so line ends and polyline corners come out rounded; the width is in icon
// pixels and defaults to 4.
QPen ink(double width = 4.0, const QColor& color = kInk) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its 2-wide ink pen and the fill brush on the painter, so any later drawing sets its own
// pen first.
void vertex(QPainter& p, QPointF at, const QColor& color = kHighlight, double r = 4.0) {
    p.setPen(ink(2.0));
    p.setBrush(color);
    p.drawEllipse(at, r, r);
}

// Each arm reaches `half` along both axes: half 9 at (44,48) spans 35..53 in x and y.
void cross(QPainter& p, QPointF centre, double half) {
    p.setPen(ink(5.0, kRed));
    p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
    p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

void arrowHead(QPainter& p, QPointF tip, QPointF from, double size = 10.0) {
    paintArrowHead(p, tip, from, size, kInk);
}

// The line is drawn first and the dots after it, so the dots cover the joints; passing false
// leaves only the line, for icons that mark some points in other colours.
void polyline(QPainter& p, const QPolygonF& line, bool vertices = true) {
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    if (vertices)
        for (const QPointF& v : line)
            vertex(p, v);
}

// The fill has alpha 40 of 255, so a line drawn before the rectangle still shows through it.
void dashedRect(QPainter& p, const QRectF& rect) {
    QPen dashed = ink(2.5, kHighlight);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(QColor(0x1f, 0x78, 0xd1, 40));
    p.drawRect(rect);
}

void paintSave(QPainter& p) {
    p.setPen(ink(3.0));
    p.setBrush(kHighlight);
    QPainterPath body;
    body.moveTo(8, 8);
    body.lineTo(46, 8);
    body.lineTo(56, 18);
    body.lineTo(56, 56);
    body.lineTo(8, 56);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(18, 8, 24, 16));
    p.drawRect(QRectF(16, 34, 32, 22));
    p.setPen(ink(2.0));
    p.drawLine(QPointF(21, 42), QPointF(43, 42));
    p.drawLine(QPointF(21, 49), QPointF(43, 49));
}

void paintChangePlane(QPainter& p) {
    // Parallelogram with its top edge at y and its bottom edge 12 lower, shifted 16 left: for y =
    // 40 its corners are (6,52), (22,40), (58,40) and (42,52).
    auto plane = [&](double y, const QColor& fill) {
        QPolygonF quad;
        quad << QPointF(6, y + 12) << QPointF(22, y) << QPointF(58, y) << QPointF(42, y + 12);
        p.setPen(ink(2.5));
        p.setBrush(fill);
        p.drawPolygon(quad);
    };
    plane(40, kFace);
    plane(8, QColor(0x9b, 0xc4, 0xee));
    // The shaft rises from the lower plane's top edge (40) to 26; the head spans 31 up to its tip
    // at 23, so it overlaps the shaft's top and stops below the upper plane's bottom edge at 20.
    p.setPen(ink(3.5, kOrange));
    p.drawLine(QPointF(32, 26), QPointF(32, 40));
    QPolygonF head;
    head << QPointF(32, 23) << QPointF(26, 31) << QPointF(38, 31);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPolygon(head);
}

void paintAutoGenerate(QPainter& p) {
    // One straight stroke from (12,54) to (46,20), drawn with two pens: ink up to (40,26) and
    // orange for the last segment.
    p.setPen(ink(6.0));
    p.drawLine(QPointF(12, 54), QPointF(40, 26));
    p.setPen(ink(6.0, kOrange));
    p.drawLine(QPointF(40, 26), QPointF(46, 20));
    // Each star is a plus sign whose arms reach r from c.
    auto star = [&](QPointF c, double r) {
        p.setPen(ink(2.5, kHighlight));
        p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
    };
    star(QPointF(50, 10), 6);
    star(QPointF(56, 30), 4);
    star(QPointF(30, 10), 4);
}

void paintUndoRedo(QPainter& p, bool redo) {
    // For redo, the translate and scale map x to 64 - x, which mirrors the whole drawing about x =
    // 32; the head's tip at (6,30) lands at (58,30). The mirror is not undone here.
    if (redo) {
        p.translate(64, 0);
        p.scale(-1, 1);
    }
    QPainterPath arc;
    arc.moveTo(18, 26);
    arc.cubicTo(QPointF(40, 10), QPointF(60, 24), QPointF(52, 44));
    arc.cubicTo(QPointF(48, 52), QPointF(40, 56), QPointF(30, 56));
    p.setPen(ink(5.0, kHighlight));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPolygonF head;
    // This triangle covers the arc's start point (18,26) and becomes its head.
    head << QPointF(6, 30) << QPointF(24, 14) << QPointF(26, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(kHighlight);
    p.drawPolygon(head);
}

void paintTwoPick(QPainter& p) {
    p.setPen(ink(2.0, QColor(0x7f, 0x8c, 0x8d)));
    p.setBrush(QColor(0x7f, 0x8c, 0x8d));
    for (QPointF d : {QPointF(14, 44), QPointF(22, 36), QPointF(30, 34), QPointF(38, 26), QPointF(46, 22),
                      QPointF(20, 44), QPointF(34, 28), QPointF(50, 18)})
        p.drawEllipse(d, 1.8, 1.8);
    p.setPen(ink(3.5));
    // The orange ends sit on this line: its slope is -36/48 = -0.75, so at x = 14 y is 50 - 0.75*6
    // = 45.5, and at x = 50 it is 18.5.
    p.drawLine(QPointF(8, 50), QPointF(56, 14));
    vertex(p, QPointF(14, 45.5), kOrange, 5);
    vertex(p, QPointF(50, 18.5), kOrange, 5);
}

void paintPolygon(QPainter& p) {
    QPolygonF line;
    line << QPointF(8, 52) << QPointF(16, 18) << QPointF(40, 30) << QPointF(56, 10);
    polyline(p, line);
}

void paintCircle(QPainter& p) {
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, counterclockwise from 3 o'clock: a 300° span
    // starting at 30° leaves a 60° gap on the right. The radius drawn next ends at the arc's
    // start, (32 + 22cos30°, 32 - 22sin30°) ≈ (51, 21).
    p.drawArc(QRectF(10, 10, 44, 44), 30 * 16, 300 * 16);
    vertex(p, QPointF(32, 32), kOrange);
    p.setPen(ink(2.0));
    p.drawLine(QPointF(32, 32), QPointF(51, 21));
    vertex(p, QPointF(51, 21));
}

void paintSemiCircle(QPainter& p) {
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    // Upper half of a circle centred at (32,38) with radius 24; its ends (8,38) and (56,38) are
    // also the diameter's ends and the vertices.
    p.drawArc(QRectF(8, 14, 48, 48), 0, 180 * 16);
    p.drawLine(QPointF(8, 38), QPointF(56, 38));
    vertex(p, QPointF(8, 38));
    vertex(p, QPointF(56, 38));
}

// A door leaf standing open at its hinge, with the dashed arc it sweeps.
void doorLeaf(QPainter& p, QPointF hinge, double length, bool opensLeft) {
    p.setPen(ink(4.0));
    // The leaf stands straight up from the hinge, at the 90° end of the arc.
    p.drawLine(hinge, hinge + QPointF(0, -length));
    QPen dashed = ink(2.0, kHighlight);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    // This square is centred on the hinge, so the arc has radius `length`; it sweeps from 0° to
    // 90° (from the right of the hinge up to the leaf's top), or from 90° to 180° when opensLeft.
    const QRectF box(hinge.x() - length, hinge.y() - length, 2 * length, 2 * length);
    p.drawArc(box, opensLeft ? 90 * 16 : 0, 90 * 16);
}

void wall(QPainter& p, double y, double from, double to) {
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // A filled bar 6 thick, centred on y.
    p.drawRect(QRectF(from, y - 3, to - from, 6));
}

void paintSingleDoor(QPainter& p) {
    wall(p, 52, 2, 12);
    wall(p, 52, 52, 62);
    // Hinge at x = 12 and a 40-long leaf, so the arc ends at x = 52, where the right wall starts.
    doorLeaf(p, QPointF(12, 52), 40, false);
}

void paintDoubleDoor(QPainter& p) {
    wall(p, 52, 0, 6);
    wall(p, 52, 58, 64);
    // Both leaves are 26 long from hinges at 6 and 58, so their arcs meet at x = 32.
    doorLeaf(p, QPointF(6, 52), 26, false);
    doorLeaf(p, QPointF(58, 52), 26, true);
}

void paintWindow(QPainter& p) {
    wall(p, 32, 2, 14);
    wall(p, 32, 50, 62);
    p.setPen(ink(2.5));
    p.setBrush(QColor(0x9b, 0xc4, 0xee));
    // The glass fills the gap between the walls (14 to 50) and is 12 high around the wall line at
    // y = 32.
    p.drawRect(QRectF(14, 26, 36, 12));
    p.drawLine(QPointF(14, 32), QPointF(50, 32));
}

void paintMoveLine(QPainter& p) {
    QPolygonF line;
    line << QPointF(6, 50) << QPointF(24, 22) << QPointF(44, 40);
    polyline(p, line, false);
    vertex(p, QPointF(6, 50));
    vertex(p, QPointF(44, 40));
    // The dragged middle point is orange and larger (r 5); it is drawn after the line, which was
    // drawn without vertices.
    vertex(p, QPointF(24, 22), kOrange, 5);
    p.setPen(ink(2.5));
    const QPointF c(46, 14);
    // Four arrows point out from c: each shaft stops at 0.7 of the arm and the head tips at the
    // full arm, so d = (12,0) gives a shaft to (54.4,14) and a tip at (58,14).
    for (QPointF d : {QPointF(12, 0), QPointF(-12, 0), QPointF(0, 12), QPointF(0, -12)}) {
        p.setPen(ink(2.5));
        p.drawLine(c, c + d * 0.7);
        arrowHead(p, c + d, c, 6);
    }
}

void paintCopyLine(QPainter& p) {
    QPolygonF line;
    line << QPointF(6, 30) << QPointF(18, 8) << QPointF(34, 18);
    // The source is drawn grey and without vertices; the copy, shifted by (22,28), has vertices,
    // so (6,30) becomes (28,58).
    p.setPen(ink(3.5, QColor(0x95, 0xa5, 0xa6)));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    polyline(p, line.translated(22, 28));
}

void paintDeleteLine(QPainter& p) {
    QPolygonF line;
    line << QPointF(6, 48) << QPointF(22, 16) << QPointF(40, 36) << QPointF(58, 12);
    polyline(p, line);
    cross(p, QPointF(44, 48), 9);
}

void paintRectDelete(QPainter& p) {
    QPolygonF line;
    line << QPointF(4, 44) << QPointF(18, 18) << QPointF(34, 34) << QPointF(60, 20);
    polyline(p, line, false);
    // Drawn after the line, so the translucent fill tints the part of the line it covers.
    dashedRect(p, QRectF(12, 10, 30, 34));
    cross(p, QPointF(50, 50), 8);
}

void paintRectSimple(QPainter& p) {
    dashedRect(p, QRectF(6, 10, 52, 40));
    QPolygonF jagged;
    // The grey jagged line and the two-point result share their ends (10,42) and (54,16).
    jagged << QPointF(10, 42) << QPointF(16, 36) << QPointF(20, 40) << QPointF(26, 30) << QPointF(31, 33)
           << QPointF(36, 24) << QPointF(42, 27) << QPointF(54, 16);
    p.setPen(ink(2.0, QColor(0x95, 0xa5, 0xa6)));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(jagged);
    QPolygonF simple;
    simple << QPointF(10, 42) << QPointF(54, 16);
    polyline(p, simple);
}

void paintOnePick(QPainter& p) {
    QPolygonF left, right;
    left << QPointF(6, 50) << QPointF(18, 30) << QPointF(28, 34);
    right << QPointF(36, 30) << QPointF(46, 18) << QPointF(58, 22);
    polyline(p, left);
    polyline(p, right);
    p.setPen(ink(3.0, kRed));
    // The left piece ends at x 28 and the right one starts at 36; the red cut runs at x = 32, in
    // the middle of the gap.
    p.drawLine(QPointF(32, 14), QPointF(32, 52));
}

// A screen with a colour swatch: the 3D view's background.
void paintBackground(QPainter& p) {
    p.setPen(ink(3.0));
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(6, 8, 52, 38), 4, 4);
    p.drawLine(QPointF(32, 46), QPointF(32, 54));
    p.drawLine(QPointF(20, 56), QPointF(44, 56));
    const QColor swatches[] = {QColor(0xc0, 0, 0), QColor(0xff, 0xd9, 0), QColor(0, 0xa0, 0x40)};
    // Swatches sit at x 20, 32 and 44, centred in the screen, which spans 6 to 58.
    for (int i = 0; i < 3; ++i) {
        p.setPen(ink(1.5, Qt::white));
        p.setBrush(swatches[i]);
        p.drawEllipse(QPointF(20 + 12 * i, 27), 5, 5);
    }
}

void paintKeyboard(QPainter& p) {
    p.setPen(ink(3.0));
    p.setBrush(kFace);
    p.drawRoundedRect(QRectF(4, 16, 56, 34), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Keys at an 8-pixel pitch: columns at x 10 to 50, rows at y 22 and 30; the bar at y 39 sits
    // below them.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 6; ++column)
            p.drawRect(QRectF(10 + column * 8, 22 + row * 8, 5, 5));
    p.drawRect(QRectF(16, 39, 32, 5));
}

void paintPanelShow(QPainter& p) {
    p.setPen(ink(3.0));
    p.setBrush(Qt::white);
    // The frame comes first, then the full-height left strip, then the top bar, which is drawn
    // last over the strip's top.
    p.drawRect(QRectF(6, 10, 52, 44));
    p.setBrush(kHighlight);
    p.drawRect(QRectF(6, 10, 16, 44));
    p.setBrush(kInk);
    p.drawRect(QRectF(6, 10, 52, 7));
}

void paintHelp(QPainter& p) {
    p.setPen(ink(3.0, kHighlight));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 26, 26);
    QPainterPath mark;
    // Curves from (23,25) over to (41,24) and down to (32,39); the dot at y 47 completes the mark.
    mark.moveTo(23, 25);
    mark.cubicTo(QPointF(23, 14), QPointF(41, 14), QPointF(41, 24));
    mark.cubicTo(QPointF(41, 31), QPointF(32, 31), QPointF(32, 39));
    p.setPen(ink(5.0, kHighlight));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(kHighlight);
    p.drawEllipse(QPointF(32, 47), 3.5, 3.5);
}

void paintAbout(QPainter& p) {
    p.setPen(ink(3.0, kHighlight));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 32), 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(kHighlight);
    // A dot at y 19 above a bar that runs from 27 to 49.
    p.drawEllipse(QPointF(32, 19), 4, 4);
    p.drawRoundedRect(QRectF(28, 27, 8, 22), 2, 2);
}

void paintSettingPanel(QPainter& p) {
    // Rows lie at y 14, 32 and 50; the knob's x is 20, 40 and 30 for rows 0, 1 and 2, and the
    // middle knob is orange. Each knob is a 10 x 14 box centred on (x,y).
    for (int i = 0; i < 3; ++i) {
        const double y = 14 + i * 18;
        p.setPen(ink(3.0));
        p.drawLine(QPointF(8, y), QPointF(56, y));
        const double x = i == 1 ? 40 : (i == 0 ? 20 : 30);
        p.setPen(ink(2.5));
        p.setBrush(i == 1 ? kOrange : kHighlight);
        p.drawRoundedRect(QRectF(x - 5, y - 7, 10, 14), 2, 2);
    }
}

using Painter = std::function<void(QPainter&)>;
using NamedPainters = std::vector<std::pair<const char*, Painter>>;

// Paints each icon antialiased into its PNG file under `out`; false when one could not be written.
bool paintNamed(const QDir& out, const NamedPainters& icons) {
    bool ok = true;
    // `&=` keeps the loop going after a failure, so every icon is tried and the result is false if
    // any one failed. Each painter is wrapped so antialiasing is set before it draws.
    for (const auto& [name, painter] : icons)
        ok &= save(paint([&](QPainter& p) {
                       p.setRenderHint(QPainter::Antialiasing);
                       painter(p);
                   }),
                   out.filePath(QString::fromLatin1(name)), "png");
    return ok;
}

// Paints every icon of both folders; false when one could not be written.
bool paintAll(const QDir& out) {
    // The file names include these folders, so both are made first (mkpath also succeeds when they
    // already exist); if either fails, nothing is painted.
    if (!QDir().mkpath(out.filePath(QStringLiteral("draw"))) ||
        !QDir().mkpath(out.filePath(QStringLiteral("setting"))))
        return false;
    // Undo and redo are wrapped in lambdas because Painter takes only the QPainter.
    const NamedPainters icons = {
        {"draw/draw-save.png", paintSave},
        {"draw/draw-change-plane.png", paintChangePlane},
        {"draw/draw-auto-generate.png", paintAutoGenerate},
        {"draw/tool_undo.png", [](QPainter& p) { paintUndoRedo(p, false); }},
        {"draw/tool_redo.png", [](QPainter& p) { paintUndoRedo(p, true); }},
        {"draw/draw-two-pick.png", paintTwoPick},
        {"draw/draw-polygon.png", paintPolygon},
        {"draw/draw-circle.png", paintCircle},
        {"draw/draw-sem-circle.png", paintSemiCircle},
        {"draw/draw-single-door.png", paintSingleDoor},
        {"draw/draw-double-door.png", paintDoubleDoor},
        {"draw/draw-window.png", paintWindow},
        {"draw/draw-move-line.png", paintMoveLine},
        {"draw/draw-copy-line.png", paintCopyLine},
        {"draw/draw-delete-line.png", paintDeleteLine},
        {"draw/draw-rect-delete.png", paintRectDelete},
        {"draw/draw-rect-simple.png", paintRectSimple},
        {"draw/draw-one-pick.png", paintOnePick},
        {"setting/tool_huanjing.png", paintBackground},
        {"setting/tool_kuaijiejian.png", paintKeyboard},
        {"setting/icon_panel_show.png", paintPanelShow},
        {"setting/tool_bangzhu.png", paintHelp},
        {"setting/setting_about.png", paintAbout},
        {"setting/setting_panel.png", paintSettingPanel},
    };
    return paintNamed(out, icons);
}

} // namespace ribbon_view_icons
