#pragma once
// Helpers of the slicing tool tests: a small synthetic building cloud (four walls, a floor and three
// columns) built like the display conversion builds a cloud, a 3D view shown under Xvfb with a fixed
// camera, mouse input through Qt as a user gives it, and a capture of the log lines.

#include "testing/LogCapture.h"
#include "scene/OSGViewer.h"
#include "PlaneCreatorHandle.h"
#include "PlaneCreatorThreeHandle.h"
#include "scene/PointAttributes.h"

#include <QMouseEvent>
#include <QTest>
#include <QtGlobal>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace fixtures {

// A room of 10 x 6 m, walls 3 m high on x = 0, x = 10, y = 0 and y = 6, a floor at z = 0 and three
// round columns (radius 0.2 m) at y = 3, x = 2.5, 5 and 7.5; points on a grid of `spacing` metres.
// Walls grey, floor brown, columns red.
struct Building {
    std::vector<osg::Vec3> points;
    std::vector<osg::Vec4> colours;

    static constexpr float Length = 10.0f, Width = 6.0f, Height = 3.0f, ColumnRadius = 0.2f;

    explicit Building(float spacing = 0.25f) {
        const osg::Vec4 wall(0.6f, 0.6f, 0.6f, 1.0f), floor(0.5f, 0.3f, 0.1f, 1.0f),
            column(0.9f, 0.1f, 0.1f, 1.0f);
        const int rows = static_cast<int>(std::lround(Height / spacing));
        const int nx = static_cast<int>(std::lround(Length / spacing));
        const int ny = static_cast<int>(std::lround(Width / spacing));
        for (int k = 0; k <= rows; ++k) {
            const float z = k * spacing;
            for (int i = 0; i < nx; ++i) {
                add({i * spacing, 0.0f, z}, wall);
                add({Length - i * spacing, Width, z}, wall);
            }
            for (int j = 0; j < ny; ++j) {
                add({Length, j * spacing, z}, wall);
                add({0.0f, Width - j * spacing, z}, wall);
            }
        }
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < ny; ++j)
                add({i * spacing, j * spacing, 0.0f}, floor);
        for (float cx : {2.5f, 5.0f, 7.5f})
            for (int k = 0; k <= rows; ++k)
                for (int a = 0; a < 16; ++a) {
                    const float angle = static_cast<float>(a * 2.0 * osg::PI / 16.0);
                    add({cx + ColumnRadius * std::cos(angle), 3.0f + ColumnRadius * std::sin(angle),
                         k * spacing},
                        column);
                }
    }
    void add(const osg::Vec3& p, const osg::Vec4& c) {
        points.push_back(p);
        colours.push_back(c);
    }
};

// A cloud node as the display conversion builds it: one Geode, one point geometry with the colours as
// colour array and attribute 4, VBOs on; optional raw intensities as attribute 7. With `offset` the
// Geode hangs under a transform holding it and the points are stored relative to it.
inline osg::ref_ptr<osg::Node> cloudNode(const std::vector<osg::Vec3>& points,
                                         const std::vector<osg::Vec4>& colours,
                                         const osg::Vec3d& offset = osg::Vec3d(), bool withIntensity = false,
                                         osg::Geometry** geometryOut = nullptr) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const osg::Vec3& p : points)
        vertices->push_back(osg::Vec3(osg::Vec3d(p) - offset));
    osg::ref_ptr<osg::Vec4Array> colourArray = new osg::Vec4Array(colours.begin(), colours.end());
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colourArray.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, colourArray.get(), osg::Array::BIND_PER_VERTEX);
    if (withIntensity) {
        osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray;
        for (std::size_t i = 0; i < points.size(); ++i)
            values->push_back(static_cast<unsigned int>(i));
        PointAttributes::setIntensity(geometry.get(), values.get(), 0.0f);
    }
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("building");
    geode->addDrawable(geometry.get());
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    if (geometryOut) *geometryOut = geometry.get();
    if (offset == osg::Vec3d()) return geode;
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrixd::translate(offset));
    transform->setName("building");
    transform->addChild(geode.get());
    return transform;
}

inline osg::ref_ptr<osg::Node> buildingNode() {
    const Building building;
    return cloudNode(building.points, building.colours);
}

// The building moved by `offset` (scene coordinates), stored the way a cloud with an offset is: a
// transform holding the offset, the points relative to it.
inline osg::ref_ptr<osg::Node> buildingNodeAt(const osg::Vec3d& offset) {
    const Building building;
    osg::ref_ptr<osg::Node> node = cloudNode(building.points, building.colours);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrixd::translate(offset));
    transform->setName("building");
    transform->addChild(node.get());
    return transform;
}

// Every vertex of the point geometries below `node` in world (scene) coordinates.
inline std::vector<osg::Vec3d> worldPoints(osg::Node* node) {
    struct Collector : osg::NodeVisitor {
        Collector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Transform& transform) override {
            const osg::Matrixd saved = matrix;
            transform.computeLocalToWorldMatrix(matrix, this);
            traverse(transform);
            matrix = saved;
        }
        void apply(osg::Geometry& geometry) override {
            if (auto* v = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray()))
                for (const osg::Vec3& p : *v)
                    points.push_back(osg::Vec3d(p) * matrix);
        }
        osg::Matrixd matrix;
        std::vector<osg::Vec3d> points;
    } collector;
    node->accept(collector);
    return collector.points;
}

} // namespace fixtures

// A 3D view with the two slicing tools registered as the program registers them, shown as a
// fixed-size window under Xvfb.
class SlicingView {
public:
    static constexpr int Size = 300;

    SlicingView() : view(new OSGViewer) {
        view->planeCreatorHandle = new PlaneCreatorHandle(view.get());
        view->registerHandler(view->planeCreatorHandle, {view->planeCreatorHandle->helperGroup.get(),
                                                         view->planeCreatorHandle->planeGroup.get()});
        view->planeCreatorThreeHandle = new PlaneCreatorThreeHandle(view.get());
        view->registerHandler(view->planeCreatorThreeHandle,
                              {view->planeCreatorThreeHandle->helperGroup.get(),
                               view->planeCreatorThreeHandle->planeGroup.get()});
        view->setFixedSize(Size, Size);
        view->show();
        exposed = QTest::qWaitForWindowExposed(view.get());
    }

    PlaneCreatorHandle& horizontal() { return *view->planeCreatorHandle; }
    PlaneCreatorThreeHandle& vertical() { return *view->planeCreatorThreeHandle; }

    // A fixed camera from `eye` towards `centre`.
    void look(const osg::Vec3d& eye, const osg::Vec3d& centre, const osg::Vec3d& up) {
        view->manipulator->setTransformation(eye, centre, up);
        frame();
    }
    // One viewer frame: the queued events reach the handlers.
    void frame() { view->grabFramebuffer(); }

    // Widget position (Qt, origin top-left) of a world point, with the camera of the last frame.
    QPoint widgetPosition(const osg::Vec3d& world) const {
        osg::Camera* camera = view->getCamera();
        const osg::Vec3d w = world * camera->getViewMatrix() * camera->getProjectionMatrix() *
                             camera->getViewport()->computeWindowMatrix();
        // The view hands the tools y = height - 1 - Qt's y.
        return {static_cast<int>(std::lround(w.x())), Size - 1 - static_cast<int>(std::lround(w.y()))};
    }

    // Input as the user gives it; each press and release is followed by a frame, since the tools read
    // the view's last button when the event reaches them.
    void press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mousePress(view.get(), button, modifiers, at);
        buttons |= button;
        frame();
    }
    void release(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseRelease(view.get(), button, modifiers, at);
        buttons &= ~Qt::MouseButtons(button);
        frame();
    }
    void click(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        move(at);
        press(button, at, modifiers);
        release(button, at, modifiers);
    }
    // Motion is delivered to the widget directly: moving the real cursor (QTest::mouseMove) goes
    // through the X server and may arrive after the frame under load.
    void move(QPoint to) {
        QMouseEvent event(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
        frame();
    }
    // A left-button drag from `from` to `to` in a few steps.
    void drag(QPoint from, QPoint to) {
        move(from);
        press(Qt::LeftButton, from);
        for (int step = 1; step <= 4; ++step)
            move(from + (to - from) * step / 4);
        release(Qt::LeftButton, to);
    }

    std::unique_ptr<OSGViewer> view;
    bool exposed = false;
    Qt::MouseButtons buttons = Qt::NoButton;
};
