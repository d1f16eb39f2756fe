// Frame time of the 3D view with large clouds, on whatever OpenGL the machine has (Mesa llvmpipe
// under Xvfb here). Prints one JSON line per cloud size:
//   {"bench":"scene_frame","points":N,"width":W,"height":H,"first_frame_ms":..,"frame_ms_median":..,...}
// first_frame_ms includes uploading the vertex buffers; the others are steady frames, each timed
// from the start of the viewer frame to glFinish.
//
// Usage: scene_bench [--points N[,N...]] [--frames K] [--size WxH] [--screenshot file.png]
#include "OSGViewer.h"
#include "PointAttributes.h"

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

class BenchView : public OSGViewer {
public:
    // One frame drawn outside Qt's paint path and waited for, in milliseconds.
    double timedFrame() {
        makeCurrent();
        const auto start = std::chrono::steady_clock::now();
        paintGL();
        context()->functions()->glFinish();
        const auto end = std::chrono::steady_clock::now();
        doneCurrent();
        return std::chrono::duration<double, std::milli>(end - start).count();
    }
};

// A cloud like a scanned building: points in a 60 x 40 x 15 m box, coloured by height.
osg::ref_ptr<osg::Geode> makeCloud(std::size_t count, unsigned int seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ux(0.0f, 60.0f), uy(0.0f, 40.0f), uz(0.0f, 15.0f);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colors = new osg::Vec4Array;
    vertices->reserve(count);
    colors->reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const osg::Vec3 p(ux(random), uy(random), uz(random));
        vertices->push_back(p);
        const float t = p.z() / 15.0f;
        colors->push_back(osg::Vec4(t, 1.0f - std::abs(2.0f * t - 1.0f), 1.0f - t, 1.0f));
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colors.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, colors.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count)));
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return geode;
}

std::vector<std::size_t> parseCounts(const std::string& text) {
    std::vector<std::size_t> counts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        counts.push_back(std::stoull(text.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    OSGViewer::setDefaultSurfaceFormat();
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    std::vector<std::size_t> counts{1000000, 5000000};
    int frames = 5;
    int width = 1280, height = 720;
    std::string screenshot;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--points")
            counts = parseCounts(args[++i].toStdString());
        else if (args[i] == "--frames")
            frames = std::max(1, args[++i].toInt());
        else if (args[i] == "--size")
            std::sscanf(args[++i].toUtf8().constData(), "%dx%d", &width, &height);
        else if (args[i] == "--screenshot")
            screenshot = args[++i].toStdString();
    }

    for (std::size_t count : counts) {
        BenchView view;
        view.setFixedSize(width, height);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            std::fprintf(stderr, "scene_bench: no window could be shown\n");
            return 1;
        }
        view.cloudGroup->addChild(makeCloud(count, 7u));
        view.fitView();

        const double first = view.timedFrame();
        std::vector<double> times;
        for (int i = 0; i < frames; ++i)
            times.push_back(view.timedFrame());
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        view.makeCurrent();
        const char* glRenderer =
            reinterpret_cast<const char*>(view.context()->functions()->glGetString(GL_RENDERER));
        const std::string rendererName = glRenderer ? glRenderer : "unknown";
        view.doneCurrent();
        std::printf(
            "{\"bench\":\"scene_frame\",\"points\":%zu,\"width\":%d,\"height\":%d,\"first_frame_ms\":%.1f,"
            "\"frame_ms_median\":%.1f,\"frame_ms_min\":%.1f,\"frame_ms_max\":%.1f,\"frames\":%d,"
            "\"renderer\":\"%s\"}\n",
            count, width, height, first, median, times.front(), times.back(), frames, rendererName.c_str());
        std::fflush(stdout);
        if (!screenshot.empty() && count == counts.front())
            view.grabFramebuffer().save(QString::fromStdString(screenshot));
    }
    return 0;
}
