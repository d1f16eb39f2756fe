#pragma once
// Helpers of the 3D drawing handler tests: a slice of a room built in code and tagged as the
// slicing tools tag slices, a 3D view shown under Xvfb with the handler registered as the program
// registers it, the slice selected in a model-tree item, and mouse and key input through Qt as a
// user gives it.
#include "Draw3DHelperHandle.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/TreeItemRoles.h"

#include "testing/Fixtures.h"
#include "testing/SliceNodeFixture.h"

#include <QMouseEvent>
#include <QKeyEvent>
#include <QStandardItem>
#include <QTest>

#include <osg/MatrixTransform>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace drawtest {

// Points of a horizontal slice through a room of 10 x 6 m (outer faces at x = 0, 10 and y = 0, 6,
// walls 0.2 m thick), cut at z = 1.5 with 0.1 m thickness: both faces of every wall, 60 points per
// metre of face, each moved across its face by up to 5 mm like scanner noise (the shared room
// fixture).
inline std::vector<osg::Vec3> roomSlicePoints() {
    fixtures::Room room;
    room.inner = {0.2, 0.2, 9.8, 5.8};
    room.z0 = 1.45;
    room.z1 = 1.55;
    room.pointsPerMetre = 60.0;
    room.floorDensity = 0.0;
    room.noise = 0.005;
    std::vector<osg::Vec3> points;
    for (const Eigen::Vector3d& p : fixtures::room(room))
        points.emplace_back(float(p.x()), float(p.y()), float(p.z()));
    return points;
}

// A slice node of grey points given in the scene frame, held relative to `offset`.
inline osg::ref_ptr<osg::MatrixTransform> sliceNode(const std::vector<osg::Vec3>& worldPoints,
                                                    const osg::Vec3d& normal, const osg::Vec3d& planePoint,
                                                    const osg::Vec3d& offset = osg::Vec3d()) {
    return fixtures::sliceNode(fixtures::relativeTo(worldPoints, offset), offset, normal, planePoint,
                               fixtures::PointColours::Grey);
}

using Pellacord_Utils::keyOf;

// A 3D view with the drawing handler registered last, as the program does, shown as a fixed-size
// window; `pixelRatio` stands for the desktop's device pixel ratio.
class DrawView {
public:
    static constexpr int Width = 400, Height = 300;

    explicit DrawView(double pixelRatio = 1.0) : view(new OSGViewer) {
        view->devicePixelRatio = pixelRatio;
        handler = new Draw3DHelperHandle(view.get());
        view->draw3DHelperHandle = handler.get();
        view->registerHandler(handler.get(), {handler->helperGroup.get(), handler->planeGroup.get(),
                                              handler->drawGroup.get(), handler->screenGroup.get()});
        view->setFixedSize(Width, Height);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }
    ~DrawView() {
        view->currentSliceItem = nullptr;
        for (QStandardItem* item : items)
            delete item;
    }

    // Adds a slice node to the view's slice group and a model-tree item for it; returns the item.
    QStandardItem* addSlice(osg::Node* slice) {
        view->sliceGroup->addChild(slice);
        auto* item = new QStandardItem(QString::fromStdString(slice->getName()));
        item->setData(12, ItemTypeRole);
        item->setData(QString::fromStdString(keyOf(slice)), ItemKeyRole);
        items.push_back(item);
        return item;
    }
    void select(QStandardItem* item) { view->currentSliceItem = item; }

    // Straight down onto the room from 15 m above its centre (about 4 cm per pixel).
    void lookDown(const osg::Vec3d& centre = {5, 3, 1.5}, double height = 15.0) {
        view->manipulator->setTransformation(centre + osg::Vec3d(0, 0, height), centre, osg::Vec3d(0, 1, 0));
        frame();
    }
    // One viewer frame: the queued events reach the handlers.
    void frame() { view->grabFramebuffer(); }

    // Widget position (Qt, origin top-left, logical pixels, as a mouse gives it: whole pixels) of a
    // world point, by the camera of the last frame. The view hands handlers device pixels with y up:
    // (x * ratio, height - 1 - y * ratio).
    QPointF widgetPosition(const osg::Vec3d& world) const {
        osg::Camera* camera = view->getCamera();
        const osg::Vec3d w = world * camera->getViewMatrix() * camera->getProjectionMatrix() *
                             camera->getViewport()->computeWindowMatrix();
        const double ratio = view->devicePixelRatio;
        const double deviceHeight = camera->getViewport()->height();
        return QPointF(std::round(w.x() / ratio), std::round((deviceHeight - 1 - w.y()) / ratio));
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, at, view->mapToGlobal(at.toPoint()), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          modifiers);
        QCoreApplication::sendEvent(view.get(), &event);
        frame();
    }
    void move(QPointF to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::NoModifier); }
    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        move(at);
        send(QEvent::MouseButtonPress, at, button, modifiers);
        send(QEvent::MouseButtonRelease, at, button, modifiers);
    }
    void clickAt(const osg::Vec3d& world, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        click(widgetPosition(world), button, modifiers);
    }
    // A left-button drag as a hand gives it: press, motion with the button held, release.
    void drag(QPointF from, QPointF to) {
        move(from);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent motion(QEvent::MouseMove, to, view->mapToGlobal(to.toPoint()), Qt::NoButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &motion);
        frame();
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoModifier);
    }
    void key(int qtKey) {
        QTest::keyClick(view.get(), static_cast<Qt::Key>(qtKey));
        frame();
    }

    std::unique_ptr<OSGViewer> view;
    osg::ref_ptr<Draw3DHelperHandle> handler;
    std::vector<QStandardItem*> items;
    bool exposed = false;
};

const osg::Vec3d Up(0, 0, 1);
const osg::Vec3d SlicePoint(0, 0, 1.5);

// A view with the room slice selected, looked at from above.
struct RoomView {
    explicit RoomView(double ratio = 1.0) : RoomView(roomSlicePoints(), osg::Vec3d(5, 3, 0), ratio) {}
    // Any horizontal slice at z = 1.5, seen from 15 m above the room's centre.
    RoomView(const std::vector<osg::Vec3>& points, const osg::Vec3d& offset, double ratio = 1.0)
        : draw(ratio) {
        slice = sliceNode(points, Up, SlicePoint, offset);
        item = draw.addSlice(slice.get());
        draw.select(item);
        draw.lookDown();
    }
    Draw3DHelperHandle& handler() { return *draw.handler; }
    void switchOn() {
        handler().setActive(true);
        draw.frame();
    }

    DrawView draw;
    osg::ref_ptr<osg::MatrixTransform> slice;
    QStandardItem* item = nullptr;
};

} // namespace drawtest
