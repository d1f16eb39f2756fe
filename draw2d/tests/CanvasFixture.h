#pragma once
// A canvas view shown on its own scene, with an optional point item of slice points, driven by
// synthetic mouse and key events in scene coordinates; and slice points along walls as the canvas
// shows them.
#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QLineF>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace canvasfixture {

// Slice points along walls as the canvas shows them (thinned on a 2 cm grid): ±1 cm across, every
// 2 cm along and 4 cm down through a slab 0.2 m deep.
inline draw2d::CanvasPointList walls(const std::vector<QLineF>& lines, unsigned seed = 4) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> across(-0.01, 0.01), depth(0.0, 0.2);
    draw2d::CanvasPointList points;
    for (const QLineF& l : lines) {
        const double n = l.length();
        const QPointF normal(-(l.dy()) / n, l.dx() / n);
        for (double s = 0; s <= n; s += 0.02)
            for (double z = 0.02; z < 0.2; z += 0.04) {
                const QPointF p = l.pointAt(s / n) + across(rng) * normal;
                points.emplace_back(float(p.x()), float(p.y()), float(z + 0.01 * (depth(rng) - 0.1)));
            }
    }
    return points;
}

struct Canvas {
    QGraphicsScene scene;
    MyGraphicsView view{nullptr, 1.0};
    PointCloudItem* cloud = nullptr;

    explicit Canvas(const draw2d::CanvasPointList& points = {}) {
        view.setScene(&scene);
        if (!points.empty()) {
            cloud = new PointCloudItem(points, points);
            cloud->setZValue(-1);
            scene.addItem(cloud);
            view.cloudItem = cloud;
        }
        view.resize(800, 600);
        view.setTransform(QTransform::fromScale(60, 60));
        view.centerOn(2.5, 2.0);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) ADD_FAILURE() << "view not exposed";
    }
    QPoint at(double x, double y) const { return view.mapFromScene(QPointF(x, y)); }
    void click(double x, double y) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(x, y));
    }
    // A finished (red) line of the drawing.
    MyLineItem* addLine(double x0, double y0, double x1, double y1) {
        auto* line = new MyLineItem(QLineF(x0, y0, x1, y1));
        line->setPen(canvas::finishedPen());
        scene.addItem(line);
        return line;
    }
    void press(double x, double y) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(x, y));
    }
    void release(double x, double y) {
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(x, y));
    }
    // Presses at the first point, moves through `via` and releases at the last.
    void drag(const std::vector<QPointF>& via) {
        press(via.front().x(), via.front().y());
        for (const QPointF& p : via)
            move(p.x(), p.y());
        release(via.back().x(), via.back().y());
    }
    void move(double x, double y) {
        QMouseEvent event(QEvent::MouseMove, at(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void key(Qt::Key k) { QTest::keyClick(&view, k); }
    template <typename T> QList<T*> itemsOf() const {
        QList<T*> out;
        for (QGraphicsItem* item : scene.items())
            if (item->type() == T::Type) out << static_cast<T*>(item);
        return out;
    }
};

inline bool near(const QPointF& a, double x, double y, double tolerance) {
    return std::hypot(a.x() - x, a.y() - y) < tolerance;
}

inline bool lineNear(const QLineF& l, double x0, double y0, double x1, double y1, double tolerance) {
    return (near(l.p1(), x0, y0, tolerance) && near(l.p2(), x1, y1, tolerance)) ||
           (near(l.p2(), x0, y0, tolerance) && near(l.p1(), x1, y1, tolerance));
}

} // namespace canvasfixture
