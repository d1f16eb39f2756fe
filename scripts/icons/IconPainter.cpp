// Paints Morvane's own icons into resources/icons/ (run by scripts/make_icons.sh).
// Each icon is drawn with QPainter at 64 x 64 pixels; Qt scales it down for tool bars and ribbons.
// Usage: icon_painter <output folder>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVector3D>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSize = 64;
const QColor kEdge(0x2c, 0x3e, 0x50);
const QColor kFace(0xe9, 0xef, 0xf5);
const QColor kHighlight(0x1f, 0x78, 0xd1);
const QColor kTeal(0, 79, 107); // the 3D view's background colour

// Isometric projection of a cube corner (each coordinate -1 or +1; z up). Larger x + y lies
// lower on the screen, i.e. nearer the eye, so the faces x = +1, y = +1 and z = +1 are visible.
QPointF project(const QVector3D& p) {
    const double scale = 14.5;
    const double cx = 32.0, cy = 32.0;
    return QPointF(cx + (p.x() - p.y()) * 0.866 * scale, cy + (p.x() + p.y()) * 0.5 * scale - p.z() * scale);
}

// The four corners of the cube face whose normal is +-1 along one axis (0 x, 1 y, 2 z).
QPolygonF face(int axis, int sign) {
    static const int order[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    QPolygonF polygon;
    for (const auto& uv : order) {
        QVector3D p;
        p[axis] = float(sign);
        p[(axis + 1) % 3] = float(uv[0]);
        p[(axis + 2) % 3] = float(uv[1]);
        polygon << project(p);
    }
    return polygon;
}

bool visible(int /*axis*/, int sign) {
    return sign > 0;
}

// A cube with one face picked out: the face the named view looks at.
void paintViewCube(QPainter& painter, int axis, int sign) {
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hidden = !visible(axis, sign);
    if (hidden) {
        // The face lies at the back: show it through the translucent front faces.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kHighlight);
        painter.drawPolygon(face(axis, sign));
        QPen dashed(kEdge, 2.0, Qt::DashLine);
        dashed.setDashPattern({2.0, 2.0});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(face(axis, sign));
    }
    for (int a = 0; a < 3; ++a) {
        const bool picked = !hidden && a == axis;
        QColor fill = picked ? kHighlight : kFace;
        if (hidden) fill.setAlphaF(0.55);
        painter.setPen(QPen(kEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(fill);
        painter.drawPolygon(face(a, +1));
    }
}

// The oblique view: all three visible faces shaded, and a sight line from the upper left.
void paintObliqueCube(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor shades[3] = {QColor(0x5d, 0x9c, 0xe0), QColor(0x9b, 0xc4, 0xee), kHighlight};
    for (int a = 0; a < 3; ++a) {
        painter.setPen(QPen(kEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(shades[a]);
        painter.drawPolygon(face(a, +1));
    }
    painter.setPen(QPen(QColor(0xe6, 0x7e, 0x22), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(20, 18));
    QPolygonF head;
    head << QPointF(23, 21) << QPointF(13, 18) << QPointF(19, 12);
    painter.setBrush(QColor(0xe6, 0x7e, 0x22));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(head);
}

// The program's mark: a gable house drawn as a point cloud on the 3D view's teal, cut by a slice.
void paintMark(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTeal);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    const QPointF outline[] = {QPointF(14, 50), QPointF(14, 30), QPointF(32, 14),
                               QPointF(50, 30), QPointF(50, 50), QPointF(14, 50)};
    painter.setBrush(Qt::white);
    for (int i = 0; i + 1 < int(std::size(outline)); ++i) {
        const QPointF a = outline[i], b = outline[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        const int steps = int(length / 4.5);
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps;
            painter.drawEllipse(a + (b - a) * t, 1.6, 1.6);
        }
    }
    painter.setPen(QPen(QColor(0xff, 0x8a, 0x3d), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 38), QPointF(56, 38));
}

// ---- icons of the ribbon's home category ----

const QColor kPoint(0x2e, 0x86, 0xde);  // cloud points
const QColor kAccent(0xe6, 0x7e, 0x22); // the action's verb: arrows, pens, blades
const QColor kGood(0x27, 0xae, 0x60);
const QColor kBad(0xc0, 0x39, 0x2b);

QPen edgePen(double width = 2.5, const QColor& colour = kEdge) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Points scattered (repeatably) over a rectangle.
void paintDots(QPainter& painter, const QRectF& area, int count, double radius, const QColor& colour,
               unsigned seed = 7) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return double((state >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < count; ++i)
        painter.drawEllipse(QPointF(area.left() + next() * area.width(), area.top() + next() * area.height()),
                            radius, radius);
}

// A sheet of paper with a folded corner.
void paintSheet(QPainter& painter, const QRectF& r, const QColor& fill = kFace) {
    const double fold = r.width() * 0.3;
    QPolygonF sheet;
    sheet << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
          << r.bottomRight() << r.bottomLeft();
    painter.setPen(edgePen(2.0));
    painter.setBrush(fill);
    painter.drawPolygon(sheet);
    QPolygonF corner;
    corner << QPointF(r.right() - fold, r.top()) << QPointF(r.right() - fold, r.top() + fold)
           << QPointF(r.right(), r.top() + fold);
    painter.drawPolyline(corner);
}

void paintArrowHead(QPainter& painter, const QPointF& tip, const QPointF& from, double size,
                    const QColor& colour) {
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0) return;
    const QPointF u = d / length, n(-u.y(), u.x());
    QPolygonF head;
    head << tip << tip - u * size + n * size * 0.6 << tip - u * size - n * size * 0.6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(head);
}

void paintArrow(QPainter& painter, const QPointF& from, const QPointF& to, const QColor& colour,
                double width = 4.0) {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    painter.drawLine(from, to - d / length * 6.0);
    paintArrowHead(painter, to, from, 11.0, colour);
}

void paintFolderOpen(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edgePen(2.0));
    painter.setBrush(QColor(0xf5, 0xc2, 0x42));
    QPolygonF back;
    back << QPointF(6, 14) << QPointF(22, 14) << QPointF(27, 20) << QPointF(52, 20) << QPointF(52, 52)
         << QPointF(6, 52);
    painter.drawPolygon(back);
    paintDots(painter, QRectF(14, 22, 30, 14), 18, 1.8, kPoint);
    painter.setPen(edgePen(2.0));
    painter.setBrush(QColor(0xf9, 0xd5, 0x6e));
    QPolygonF front;
    front << QPointF(12, 30) << QPointF(60, 30) << QPointF(52, 52) << QPointF(6, 52);
    painter.drawPolygon(front);
}

void paintBatchImport(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintSheet(painter, QRectF(22, 4, 28, 36));
    paintSheet(painter, QRectF(14, 12, 28, 36));
    paintSheet(painter, QRectF(6, 20, 28, 36));
    paintDots(painter, QRectF(10, 34, 18, 16), 12, 1.6, kPoint);
    paintArrow(painter, QPointF(46, 44), QPointF(58, 60), kAccent);
}

void paintMetadata(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintSheet(painter, QRectF(8, 4, 38, 52));
    painter.setPen(edgePen(2.0, kHighlight));
    for (int row = 0; row < 4; ++row) {
        const double y = 18 + row * 9;
        painter.drawLine(QPointF(14, y), QPointF(22, y));
        painter.drawLine(QPointF(26, y), QPointF(40, y));
    }
    painter.setPen(edgePen(4.0));
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QPointF(44, 42), 10, 10);
    painter.drawLine(QPointF(51, 49), QPointF(59, 58));
}

void paintDenoise(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(14, 20, 36, 24), 40, 1.8, kPoint, 3);
    // Outliers, struck out.
    const QPointF outliers[] = {QPointF(8, 8), QPointF(56, 10), QPointF(54, 56), QPointF(8, 54)};
    for (const QPointF& p : outliers) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPoint);
        painter.drawEllipse(p, 2.2, 2.2);
        painter.setPen(edgePen(2.0, kBad));
        painter.drawLine(p + QPointF(-4, -4), p + QPointF(4, 4));
        painter.drawLine(p + QPointF(-4, 4), p + QPointF(4, -4));
    }
}

void paintDownsample(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(4, 12, 22, 40), 60, 1.5, kPoint, 5);
    paintArrow(painter, QPointF(26, 32), QPointF(40, 32), kAccent, 3.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPoint);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 5; ++j)
            painter.drawEllipse(QPointF(46 + i * 7, 14 + j * 9), 2.0, 2.0);
}

void paintPlaneSegmentation(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF plane;
    plane << QPointF(4, 40) << QPointF(28, 24) << QPointF(60, 30) << QPointF(36, 48);
    painter.setPen(edgePen(2.0));
    painter.setBrush(QColor(0x9b, 0xc4, 0xee));
    painter.drawPolygon(plane);
    paintDots(painter, QRectF(18, 30, 28, 10), 16, 1.6, kHighlight, 11);
    paintDots(painter, QRectF(10, 6, 44, 12), 10, 1.6, QColor(0x95, 0xa5, 0xa6), 13);
    paintDots(painter, QRectF(10, 52, 44, 8), 8, 1.6, QColor(0x95, 0xa5, 0xa6), 17);
}

void paintCylinderSegmentation(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edgePen(2.0));
    painter.setBrush(QColor(0x9b, 0xc4, 0xee));
    QPainterPath body;
    body.moveTo(16, 12);
    body.lineTo(16, 52);
    body.arcTo(QRectF(16, 46, 32, 12), 180, 180);
    body.lineTo(48, 12);
    body.arcTo(QRectF(16, 6, 32, 12), 0, -180);
    painter.drawPath(body);
    painter.setBrush(QColor(0xd6, 0xe6, 0xf5));
    painter.drawEllipse(QRectF(16, 6, 32, 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kHighlight);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            painter.drawEllipse(QPointF(22 + i * 7, 22 + j * 7), 1.6, 1.6);
}

void paintResetSegmentation(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(18, 20, 28, 24), 24, 1.6, kPoint, 23);
    QPainterPath ring;
    ring.arcMoveTo(QRectF(8, 8, 48, 48), 60);
    ring.arcTo(QRectF(8, 8, 48, 48), 60, 300);
    painter.setPen(QPen(kAccent, 5.0, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    paintArrowHead(painter, QPointF(46, 6), QPointF(36, 14), 13.0, kAccent);
}

// A gable roof outline with its ridge picked out.
void paintRoof(QPainter& painter) {
    painter.setPen(edgePen(2.0));
    painter.setBrush(kFace);
    QPolygonF left, right;
    left << QPointF(6, 44) << QPointF(20, 18) << QPointF(34, 30) << QPointF(20, 56);
    right << QPointF(20, 18) << QPointF(50, 18) << QPointF(62, 30) << QPointF(34, 30);
    painter.drawPolygon(right);
    painter.setBrush(QColor(0xd6, 0xe6, 0xf5));
    painter.drawPolygon(left);
    painter.setPen(QPen(kBad, 4.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(20, 18), QPointF(50, 18));
}

void paintAutoExtraction(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoof(painter);
    // A spark: found by itself.
    painter.setPen(QPen(kAccent, 3.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(52, 46);
    for (int k = 0; k < 4; ++k) {
        const double a = k * M_PI / 4;
        const QPointF d(std::cos(a) * 9, std::sin(a) * 9);
        painter.drawLine(c - d, c + d);
    }
}

void paintPen(QPainter& painter, const QPointF& tip, double length) {
    painter.save();
    painter.translate(tip);
    painter.rotate(-45);
    painter.setPen(edgePen(2.0));
    painter.setBrush(QColor(0xf5, 0xc2, 0x42));
    painter.drawRect(QRectF(8, -4, length, 8));
    painter.setBrush(kAccent);
    QPolygonF nib;
    nib << QPointF(0, 0) << QPointF(8, -4) << QPointF(8, 4);
    painter.drawPolygon(nib);
    painter.restore();
}

void paintManualExtraction(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoof(painter);
    paintPen(painter, QPointF(36, 42), 22);
}

void paintCsvExport(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintSheet(painter, QRectF(8, 4, 40, 54), QColor(0xea, 0xf7, 0xee));
    painter.setPen(edgePen(1.5, kGood));
    for (int row = 0; row < 3; ++row)
        painter.drawLine(QPointF(12, 34 + row * 7), QPointF(44, 34 + row * 7));
    painter.drawLine(QPointF(26, 30), QPointF(26, 52));
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kGood);
    painter.drawText(QRectF(8, 12, 40, 18), Qt::AlignCenter, QStringLiteral("CSV"));
    paintArrow(painter, QPointF(44, 52), QPointF(60, 52), kAccent, 3.5);
}

void paintIntensity(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const int grey = 30 + (i + j) * 20;
            painter.setBrush(QColor(grey, grey, grey));
            painter.drawEllipse(QPointF(10 + i * 9, 10 + j * 9), 3.6, 3.6);
        }
}

void paintRgb(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setBrush(QColor(230, 40, 40));
    painter.drawEllipse(QPointF(24, 24), 16, 16);
    painter.setBrush(QColor(40, 200, 40));
    painter.drawEllipse(QPointF(40, 24), 16, 16);
    painter.setBrush(QColor(40, 80, 230));
    painter.drawEllipse(QPointF(32, 40), 16, 16);
}

void paintProjection(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // A camera with its viewing frustum.
    painter.setPen(edgePen(2.0));
    painter.setBrush(kFace);
    painter.drawRoundedRect(QRectF(4, 22, 22, 18), 3, 3);
    painter.setBrush(kHighlight);
    painter.drawEllipse(QPointF(15, 31), 5, 5);
    painter.setBrush(QColor(0x9b, 0xc4, 0xee, 160));
    QPolygonF frustum;
    frustum << QPointF(26, 28) << QPointF(60, 10) << QPointF(60, 54) << QPointF(26, 34);
    painter.drawPolygon(frustum);
}

void paintAcceleration(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(4, 20, 40, 30), 40, 1.6, kPoint, 31);
    QPolygonF bolt;
    bolt << QPointF(40, 4) << QPointF(26, 34) << QPointF(38, 34) << QPointF(30, 60) << QPointF(56, 24)
         << QPointF(43, 24) << QPointF(52, 4);
    painter.setPen(edgePen(2.0, QColor(0xb9, 0x77, 0x0e)));
    painter.setBrush(QColor(0xf5, 0xc2, 0x42));
    painter.drawPolygon(bolt);
}

void paintClip(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintDots(painter, QRectF(4, 4, 56, 56), 50, 1.5, QColor(0x95, 0xa5, 0xa6), 37);
    QPolygonF lasso;
    lasso << QPointF(14, 16) << QPointF(44, 10) << QPointF(54, 34) << QPointF(36, 54) << QPointF(12, 44);
    QPen dashed(kAccent, 3.0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(dashed);
    painter.setBrush(QColor(0xe6, 0x7e, 0x22, 50));
    painter.drawPolygon(lasso);
    paintDots(painter, QRectF(20, 20, 24, 24), 16, 1.8, kPoint, 41);
}

void paintSlice(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    // A house of points cut by a horizontal slab.
    paintDots(painter, QRectF(12, 30, 40, 28), 36, 1.5, kPoint, 43);
    QPolygonF roof;
    roof << QPointF(10, 30) << QPointF(32, 8) << QPointF(54, 30);
    painter.setPen(edgePen(2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(roof);
    QPolygonF slab;
    slab << QPointF(2, 40) << QPointF(14, 32) << QPointF(62, 32) << QPointF(50, 40);
    painter.setPen(edgePen(2.0, QColor(0xb9, 0x5f, 0x0e)));
    painter.setBrush(QColor(0xe6, 0x7e, 0x22, 150));
    painter.drawPolygon(slab);
}

void paintLinePen(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBad, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    line << QPointF(4, 56) << QPointF(14, 40) << QPointF(26, 46) << QPointF(30, 34);
    painter.drawPolyline(line);
    paintPen(painter, QPointF(30, 34), 26);
}

// Segment tool panel: a polygon drawn over a cloud, keeping the dots inside (or outside) it.
void paintSegmentPolygon(QPainter& painter, bool keepInside) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF polygon({QPointF(14, 12), QPointF(52, 20), QPointF(44, 52), QPointF(10, 40)});
    painter.setPen(Qt::NoPen);
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 7; ++col) {
            const QPointF p(6 + col * 8.6, 6 + row * 8.6);
            const bool kept = polygon.containsPoint(p, Qt::OddEvenFill) == keepInside;
            painter.setBrush(kept ? kHighlight : QColor(0xc8, 0xd3, 0xde));
            painter.drawEllipse(p, kept ? 2.6 : 1.8, kept ? 2.6 : 1.8);
        }
    painter.setPen(QPen(QColor(0x1e, 0xa0, 0x3c), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
}
void paintSegmentIn(QPainter& painter) {
    paintSegmentPolygon(painter, true);
}
void paintSegmentOut(QPainter& painter) {
    paintSegmentPolygon(painter, false);
}

void paintSegmentOk(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1e, 0xa0, 0x3c), 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(12, 34), QPointF(26, 48), QPointF(52, 16)}));
}

void paintSegmentCancel(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xd0, 0x3a, 0x2f), 8.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 16), QPointF(48, 48));
    painter.drawLine(QPointF(48, 16), QPointF(16, 48));
}

struct NamedIcon {
    const char* name; // path under resources/icons/
    void (*paint)(QPainter&);
};

const std::vector<NamedIcon>& homeIcons() {
    static const std::vector<NamedIcon> icons = {
        {"fileopen.png", paintFolderOpen},
        {"filebatchimport.png", paintBatchImport},
        {"tool_open.png", paintMetadata},
        {"noise_reduction.png", paintDenoise},
        {"pcloud_simplify_pro.png", paintDownsample},
        {"plane_segmentation.png", paintPlaneSegmentation},
        {"cylin_segmentation.png", paintCylinderSegmentation},
        {"tool_clear_pick_point_cloud.png", paintResetSegmentation},
        {"automatic_extraction.png", paintAutoExtraction},
        {"manual_extraction.png", paintManualExtraction},
        {"feature_export_csv.png", paintCsvExport},
        {"tool_p_inf.png", paintIntensity},
        {"tool_rgb.png", paintRgb},
        {"snap_shot.png", paintProjection},
        {"cloud-ay.png", paintAcceleration},
        {"tool_cut_2.png", paintClip},
        {"tool_splice.png", paintSlice},
        {"roof_tool_line_draw_pen.png", paintLinePen},
        {"tool_segment/tool_segment_in.png", paintSegmentIn},
        {"tool_segment/tool_segment_out.png", paintSegmentOut},
        {"tool_segment/tool_segment_ok.png", paintSegmentOk},
        {"tool_segment/tool_segment_cancel.png", paintSegmentCancel},
    };
    return icons;
}

// Model tree: the folder of a root or a group of results (an open folder, its flap lifted out).
void paintFolder(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen edge(kEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(edge);
    painter.setBrush(QColor(0xf0, 0xb4, 0x3c));
    QPainterPath back;
    back.moveTo(6, 52);
    back.lineTo(6, 12);
    back.lineTo(24, 12);
    back.lineTo(29, 18);
    back.lineTo(54, 18);
    back.lineTo(54, 52);
    back.closeSubpath();
    painter.drawPath(back);
    painter.setBrush(QColor(0xfa, 0xd2, 0x73));
    QPolygonF flap;
    flap << QPointF(6, 52) << QPointF(15, 28) << QPointF(60, 28) << QPointF(54, 52);
    painter.drawPolygon(flap);
}

// Model tree: a point cloud (a cloud, slice or plane-segment node): jittered dots on a patch seen
// at an angle, nearer rows lower, larger and darker.
void paintPointCloud(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Fixed xorshift sequence, so repainting gives the same file.
    unsigned int state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state % 10000u) / 10000.0 - 0.5;
    };
    const int rows = 7, cols = 7;
    for (int r = 0; r < rows; ++r) {
        const double t = double(r) / (rows - 1);
        for (int c = 0; c < cols; ++c) {
            const double u = double(c) / (cols - 1);
            const QPointF p(12 + u * 30 + t * 10 + next() * 3.0, 10 + t * 42 - u * 8 + next() * 3.0);
            const double shade = 0.55 + 0.45 * t;
            painter.setBrush(QColor::fromRgbF(0.10, 0.35 + 0.25 * (1 - shade), 0.55 + 0.40 * shade));
            painter.drawEllipse(p, 1.6 + 1.0 * t, 1.6 + 1.0 * t);
        }
    }
}

// Model tree: a cylinder segment (a column): an upright cylinder drawn as a point shell.
void paintCylinder(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen edge(kEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF top(16, 6, 32, 12), bottom(16, 46, 32, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9b, 0xc4, 0xee));
    painter.drawRect(QRectF(16, 12, 32, 40));
    painter.drawEllipse(bottom);
    painter.setPen(edge);
    painter.drawLine(QPointF(16, 12), QPointF(16, 52));
    painter.drawLine(QPointF(48, 12), QPointF(48, 52));
    painter.drawArc(bottom, 180 * 16, 180 * 16);
    painter.setBrush(kHighlight);
    painter.drawEllipse(top);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            painter.drawEllipse(QPointF(21 + col * 7.3, 23 + row * 8.0), 1.5, 1.5);
}

bool save(const QImage& image, const QString& path, const char* format) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

QImage paint(const std::function<void(QPainter&)>& draw) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}

} // namespace

#include "RibbonViewIcons.h"
#include "Tool2DIcons.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: icon_painter <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;

    struct ViewIcon {
        const char* name;
        int axis;
        int sign;
    };
    // Faces by the direction the view looks from: top +z, bottom -z, front +y, back -y,
    // right +x, left -x (as drawn, +y faces left-front and +x right-front).
    const std::vector<ViewIcon> views = {
        {"view_top.png", 2, +1},  {"view_bottom.png", 2, -1}, {"view_front.png", 1, +1},
        {"view_back.png", 1, -1}, {"view_right.png", 0, +1},  {"view_left.png", 0, -1},
    };
    bool ok = true;
    for (const ViewIcon& icon : views)
        ok &= save(paint([&](QPainter& p) { paintViewCube(p, icon.axis, icon.sign); }),
                   out.filePath(QString::fromLatin1(icon.name)), "png");
    ok &= save(paint(paintObliqueCube), out.filePath(QStringLiteral("view_target.png")), "png");
    const QImage mark = paint(paintMark);
    ok &= save(mark, out.filePath(QStringLiteral("favicon_ico.ico")), "ico");
    for (const NamedIcon& icon : homeIcons())
        ok &= save(paint(icon.paint), out.filePath(QString::fromLatin1(icon.name)), "png");
    // Model tree.
    ok &= save(paint(paintFolder), out.filePath(QStringLiteral("folder-out.png")), "png");
    ok &= save(paint(paintPointCloud), out.filePath(QStringLiteral("tool_dianyun.png")), "png");
    ok &= save(paint(paintCylinder), out.filePath(QStringLiteral("tool_create.png")), "png");
    ok &= ribbon_view_icons::paintAll(out);
    ok &= tool_2d_icons::paintAll(out);
    return ok ? 0 : 1;
}
