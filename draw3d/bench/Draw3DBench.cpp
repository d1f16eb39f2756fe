// Figures of the 3D drawing handler, printed as JSON lines:
//   hover_pick  one pointer motion with point snapping (mode "线段"): pick among the drawn lines,
//               then among the slice points, projection onto the plane and the cursor marker, on a
//               slice of 1 M points seen from above (goal: under 16 ms, one 60 Hz frame).
//   band_select one rubber-band edit over 1 000 lines of 100 vertices each: every vertex projected
//               through the camera's matrix, the inside test and the command's result lists (goal:
//               under 16 ms); per edit (delete, simplify, smooth), with about a quarter of the
//               vertices inside.
// No window is needed: the handler gets its events from a viewer whose camera has a viewport.
#include "Draw3DHelperHandle.h"
#include "DrawCommands.h"
#include "Draw3DNodes.h"
#include "EditCommands.h"
#include "pointio/bench/ProcessFigures.h"

#include <QCoreApplication>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgGA/EventQueue>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <sys/resource.h>

namespace {

// A horizontal slice of `count` points: the walls of a 40 x 25 m building, 0.2 m thick, between
// z = 1.4 and 1.6, under a transform at the building's corner.
osg::ref_ptr<osg::MatrixTransform> sliceOf(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(count);
    const float length = 40.0f, width = 25.0f, perimeter = 2 * (length + width);
    for (std::size_t i = 0; i < count; ++i) {
        float s = unit(random) * perimeter;
        const float across = unit(random) * 0.2f, z = 1.4f + unit(random) * 0.2f;
        osg::Vec3 p;
        if (s < length)
            p.set(s, across, z);
        else if ((s -= length) < width)
            p.set(length - across, s, z);
        else if ((s -= width) < length)
            p.set(length - s, width - across, z);
        else
            p.set(across, width - (s - length), z);
        vertices->push_back(p);
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count)));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::ref_ptr<osg::MatrixTransform> slice = new osg::MatrixTransform(osg::Matrixd::translate(100, 200, 0));
    slice->addChild(geode.get());
    return slice;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the settings record is a Qt object
    const std::size_t count = 1000000;

    osg::ref_ptr<osgViewer::Viewer> viewer = new osgViewer::Viewer;
    osg::Camera* camera = viewer->getCamera();
    camera->setViewport(0, 0, 1920, 1080);
    camera->setProjectionMatrixAsPerspective(45.0, 1920.0 / 1080.0, 1.0, 1000.0);
    camera->setViewMatrixAsLookAt({120, 212.5, 60}, {120, 212.5, 1.5}, {0, 1, 0});

    osg::ref_ptr<Draw3DHelperHandle> handler = new Draw3DHelperHandle(nullptr);
    handler->sliceGroup->addChild(sliceOf(count).get());
    handler->planeNormal = {0, 0, 1};
    handler->planePoint = {0, 0, 1.5};
    handler->active = true;
    handler->setDrawMode(Draw3DHelperHandle::ModePolyline);
    handler->snapMode = Draw3DHelperHandle::SnapPoints;
    // A few drawn lines, searched first.
    for (int i = 0; i < 20; ++i)
        handler->pushCommand(std::make_unique<draw3d::DrawLineCommand>(
            handler.get(),
            draw3d::Polyline{{100.0 + i, 205, 1.5}, {101.0 + i, 206, 1.5}, {102.0 + i, 205, 1.5}}));

    // Window positions over a wall (points under the ray) and over the empty inside.
    osg::ref_ptr<osgGA::GUIEventAdapter> overWall = new osgGA::GUIEventAdapter;
    osg::ref_ptr<osgGA::GUIEventAdapter> overFloor = new osgGA::GUIEventAdapter;
    const osg::Matrixd toWindow = camera->getViewMatrix() * camera->getProjectionMatrix() *
                                  camera->getViewport()->computeWindowMatrix();
    const osg::Vec3d wall = osg::Vec3d(120, 200.1, 1.5) * toWindow;
    const osg::Vec3d floor = osg::Vec3d(120, 212.5, 1.5) * toWindow;
    for (auto [event, at] : {std::pair{overWall.get(), wall}, std::pair{overFloor.get(), floor}}) {
        event->setEventType(osgGA::GUIEventAdapter::MOVE);
        event->setX(static_cast<float>(at.x()));
        event->setY(static_cast<float>(at.y()));
        event->setInputRange(0, 0, 1920, 1080);
    }

    for (auto [name, event] : {std::pair{"wall", overWall.get()}, std::pair{"empty", overFloor.get()}}) {
        bool marked = false;
        const double seconds = pointio::bench::bestOf(7, [&] {
            handler->handle(*event, *viewer);
            marked = handler->helperGroup->getNumChildren() == 1;
        });
        std::printf("{\"bench\":\"hover_pick\",\"where\":\"%s\",\"points\":%zu,\"snapped\":%s,\"ms\":%.3f,"
                    "\"goal_ms\":16}\n",
                    name, count, marked ? "true" : "false", seconds * 1000.0);
    }

    // Rubber band: 1 000 wavy lines of 100 vertices across the building, the band over its west
    // quarter, the camera of the hover figures.
    draw3d::DrawingModel model;
    for (int i = 0; i < 1000; ++i) {
        draw3d::Polyline line;
        line.reserve(100);
        for (int j = 0; j < 100; ++j)
            line.push_back({100.0 + 0.4 * j, 200.0 + 0.025 * i + 0.01 * std::sin(j), 1.5});
        model.lines.push_back(std::move(line));
    }
    const osg::Vec3d bandLow = osg::Vec3d(100, 200, 1.5) * toWindow;
    const osg::Vec3d bandHigh = osg::Vec3d(110, 225, 1.5) * toWindow;
    const draw3d::BandRect rect =
        draw3d::BandRect::spanning(static_cast<float>(bandLow.x()), static_cast<float>(bandLow.y()),
                                   static_cast<float>(bandHigh.x()), static_cast<float>(bandHigh.y()));
    const Eigen::Matrix4d matrix = draw3d::toEigen(toWindow);
    auto figure = [&](const char* edit, auto make) {
        // Timed: the command's creation (the selection and its results); its release is not.
        // The minor page faults of the fastest run tell how much of it was first touch of memory
        // the allocator had given back.
        std::size_t resultLines = 0;
        double seconds = 1e300;
        long faults = 0;
        for (int run = 0; run < 7; ++run) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            const double start = pointio::bench::wallSeconds();
            auto command = make();
            const double elapsed = pointio::bench::wallSeconds() - start;
            getrusage(RUSAGE_SELF, &after);
            if (elapsed < seconds) {
                seconds = elapsed;
                faults = after.ru_minflt - before.ru_minflt;
            }
            resultLines = command->resultLines().size();
        }
        std::printf("{\"bench\":\"band_select\",\"edit\":\"%s\",\"lines\":1000,\"vertices_per_line\":100,"
                    "\"result_lines\":%zu,\"page_faults\":%ld,\"ms\":%.3f,\"goal_ms\":16}\n",
                    edit, resultLines, faults, seconds * 1000.0);
    };
    figure("delete", [&] { return std::make_unique<draw3d::DrawRectDeleteCommand>(&model, rect, matrix); });
    figure("simplify", [&] { return std::make_unique<draw3d::DrawRectSimpleCommand>(&model, rect, matrix); });
    figure("smooth", [&] { return std::make_unique<draw3d::DrawRectSmoothCommand>(&model, rect, matrix); });
    return 0;
}
