// The canvas view's own behaviour: construction, zoom limits, panning, rotating keys, snapping
// toggle, undo and redo.
#include "CanvasCommand.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 400 × 300 view over its own scene, shown and exposed so that wheel events and mapToScene work
// with real viewport geometry. The scene is declared first, so it is destroyed after the view that
// shows it.
struct ShownView {
    QGraphicsScene scene;
    MyGraphicsView view{nullptr, 1.0};
    ShownView() {
        view.setScene(&scene);
        view.resize(400, 300);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) ADD_FAILURE() << "view not exposed";
    }
    // The scene point under the middle of the viewport; the pan and zoom tests compare it before
    // and after an event.
    QPointF centre() const { return view.mapToScene(view.viewport()->rect().center()); }
};

// Sends one vertical wheel step straight to the viewport, where QGraphicsView receives wheel
// events; 120 is one notch, and a negative delta turns the other way.
void wheel(MyGraphicsView& view, QPoint at, int delta) {
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// For a rotation times a uniform scale, m11 = s·cos a and m12 = s·sin a, so atan2 gives the angle
// whatever the zoom.
double rotationDegrees(const QTransform& t) {
    return std::atan2(t.m12(), t.m11()) * 180.0 / M_PI;
}

} // namespace

TEST(CanvasView, Construction) {
    MyGraphicsView view(nullptr, 2.0);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(view.renderHints() & QPainter::Antialiasing);
    EXPECT_EQ(view.cacheMode(), QGraphicsView::CacheBackground);
    EXPECT_EQ(view.sceneRect(), QRectF(-1073741824.0, -1073741824.0, 2147483647.0, 2147483647.0));
    EXPECT_EQ(view.mode(), 0);
    EXPECT_TRUE(view.snapToCloud);
    EXPECT_DOUBLE_EQ(view.doorThickness, 0.04);
    // The pen mode shows a cross cursor; mode 3 goes back to the arrow.
    view.setMode(1);
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
    view.setMode(3);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST(CanvasView, ZoomIsClampedAndKeepsThePointUnderTheCursor) {
    ShownView f;
    MyGraphicsView& view = f.view;
    view.setTransform(QTransform::fromScale(10, 10));
    view.centerOn(0, 0);
    const QPoint cursor(300, 100);
    const QPointF under = view.mapToScene(cursor);
    wheel(view, cursor, 120);
    // One notch multiplies the scale by 1.1, so 10 becomes 11; the tolerance of 1.5 ÷ 11 metres is
    // about 1.5 pixels at the new scale.
    EXPECT_NEAR(view.transform().m11(), 11.0, 1e-9);
    const QPointF after = view.mapToScene(cursor);
    EXPECT_NEAR(after.x(), under.x(), 1.5 / 11.0); // within a pixel or so
    EXPECT_NEAR(after.y(), under.y(), 1.5 / 11.0);

    // At the limits a wheel turn neither scales nor moves the view.
    for (double s : {95.0, 0.075}) {
        view.setTransform(QTransform::fromScale(s, s));
        const QTransform before = view.transform();
        const QPointF centre = f.centre();
        wheel(view, cursor, s > 1 ? 120 : -120);
        EXPECT_EQ(view.transform(), before);
        EXPECT_EQ(f.centre(), centre);
    }
    view.setTransform(QTransform::fromScale(95, 95));
    view.zoomIn();
    EXPECT_DOUBLE_EQ(view.transform().m11(), 95.0);
    view.zoomOut();
    // zoomOut scales by 0.9 rather than 1 ÷ 1.1, so 95 becomes 85.5.
    EXPECT_NEAR(view.transform().m11(), 95.0 * 0.9, 1e-4);
}

TEST(CanvasView, KeysRotatePanZoomAndToggleSnapping) {
    ShownView f;
    MyGraphicsView& view = f.view;
    view.setTransform(QTransform::fromScale(10, 10));
    view.centerOn(0, 0);
    QTest::keyClick(&view, Qt::Key_Space);
    // Space turns the view by 5 degrees, which the transform reports as −5.
    EXPECT_NEAR(rotationDegrees(view.transform()), -5.0, 1e-9);
    QTest::keyClick(&view, Qt::Key_Return); // no pen drawing: rotates back
    EXPECT_NEAR(rotationDegrees(view.transform()), 0.0, 1e-9);
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_NEAR(view.transform().m11(), 11.0, 1e-4);
    QTest::keyClick(&view, Qt::Key_Minus);
    // Plus and Minus use the same factors as zoomIn and zoomOut: 10 × 1.1 = 11, then 11 × 0.9 =
    // 9.9.
    EXPECT_NEAR(view.transform().m11(), 9.9, 1e-4);

    const QPointF before = f.centre();
    QTest::keyClick(&view, Qt::Key_Right); // the drawing moves right: the centre moves left
    EXPECT_LT(f.centre().x(), before.x());
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_LT(f.centre().y(), before.y());

    QTest::keyClick(&view, Qt::Key_O);
    EXPECT_FALSE(view.snapToCloud);
    QTest::keyClick(&view, Qt::Key_O);
    EXPECT_TRUE(view.snapToCloud);
}

TEST(CanvasView, RightButtonPansAndLeavesAnArrow) {
    ShownView f;
    MyGraphicsView& view = f.view;
    view.setTransform(QTransform::fromScale(10, 10));
    view.centerOn(0, 0);
    view.setMode(1);
    const QPointF before = f.centre();
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    // The move event carries the held right button in its buttons, so the view sees a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 120), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, 120));
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);   // also in pen mode
    // The drag is 50 px right and 20 px down at 10 px per metre, so the centre moves 5 m and 2 m
    // the opposite way; 0.11 allows about one pixel.
    EXPECT_NEAR(f.centre().x(), before.x() - 5.0, 0.11); // 50 px at 10 px per metre
    EXPECT_NEAR(f.centre().y(), before.y() - 2.0, 0.11);
}

TEST(CanvasView, UndoAndRedoMoveOneCommandEach) {
    QGraphicsScene scene;
    MyGraphicsView view(nullptr, 1.0);
    view.setScene(&scene);
    for (int i = 0; i < 3; ++i) {
        auto* command = new AddLineCommand;
        command->scene = &scene;
        command->lineItem = new MyLineItem(QLineF(0, i, 1, i));
        view.pushCommand(command);
    }
    view.undo();
    view.undo();
    EXPECT_EQ(view.undoCommands().size(), 1u);
    EXPECT_EQ(view.redoCommands().size(), 2u);
    view.redo();
    EXPECT_EQ(view.undoCommands().size(), 2u);
    EXPECT_EQ(view.redoCommands().size(), 1u);
    // Two lines remain in the scene, so undoing an AddLineCommand takes its item out of the scene
    // and redoing puts it back.
    EXPECT_EQ(scene.items().size(), 2);
}
