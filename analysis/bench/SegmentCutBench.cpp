// Figures of the screen-polygon cut, one JSON line each: a 10 M point cloud geometry (vertices, the
// colour array doubling as colour attribute, intensities) seen in perspective, cut by a 20-vertex
// star-shaped polygon:
//  * the selection alone (projection and crossing test of every point);
//  * the whole cut of the geometry (selection and the compaction of every per-point array).
// Goal: the whole cut under 0.5 s on 8 cores. The machine may be shared: "load" is the one-minute
// load average when the figure was taken.
#include "pointio/bench/ProcessFigures.h"
#include "analysis/GeometryCut.h"
#include "analysis/ScreenPolygonCut.h"

#include "scene/PointNode.h"

#include <osg/Geometry>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

using pointio::bench::bestOf;

namespace {

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

} // namespace

int main() {
    const std::size_t count = 10'000'000;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(count);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(count);
    osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray(count);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        (*vertices)[i].set(100.0f * u(rng), 100.0f * u(rng), 10.0f * u(rng));
        (*colours)[i].set(u(rng), u(rng), u(rng), 1.0f);
        (*values)[i] = static_cast<unsigned>(65535.0f * u(rng));
    }
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry({vertices, colours, values, 65535.0f});

    // A 1600 x 900 window looking at the cloud from the south-west, 45 degree perspective.
    const osg::Matrixd m =
        osg::Matrixd::lookAt(osg::Vec3d(-60, -60, 90), osg::Vec3d(50, 50, 5), osg::Vec3d(0, 0, 1)) *
        osg::Matrixd::perspective(45.0, 1600.0 / 900.0, 0.1, 10000.0) * osg::Matrixd::scale(800, 450, 0.5) *
        osg::Matrixd::translate(800, 450, 0.5);
    // A star of 20 vertices around the window centre, radii 380 and 190 pixels alternating.
    analysis::ScreenPolygon star;
    for (int k = 0; k < 20; ++k) {
        const double angle = k * M_PI / 10.0, r = (k % 2 ? 190.0 : 380.0);
        star.push_back({800 + r * std::cos(angle), 450 + r * std::sin(angle)});
    }
    analysis::Matrix4 matrix;
    std::copy(m.ptr(), m.ptr() + 16, matrix.begin());

    const unsigned cores = std::thread::hardware_concurrency();
    std::size_t kept = 0;
    const double tSelect = bestOf(3, [&] {
        kept = analysis::selectByScreenPolygon(vertices->front().ptr(), count, {0, 0, 0}, matrix, star, true)
                   .kept();
    });
    std::printf(
        "{\"bench\":\"segment_select\",\"points\":%zu,\"polygon_vertices\":20,\"kept\":%zu,\"seconds\":%.4f,"
        "\"cores\":%u,\"load\":%.1f}\n",
        count, kept, tSelect, cores, loadAverage());
    std::fflush(stdout);

    const analysis::GeometryBackup backup = analysis::backupGeometry(*geometry, {0, 0, 0});
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        analysis::restoreGeometry(backup);
        const double t = bestOf(1, [&] {
            kept = analysis::cutGeometry(*geometry, star, m, {0, 0, 0}, true);
        });
        best = std::min(best, t);
    }
    std::printf(
        "{\"bench\":\"segment_cut\",\"points\":%zu,\"polygon_vertices\":20,\"kept\":%zu,\"seconds\":%.4f,"
        "\"goal_seconds\":0.5,\"cores\":%u,\"load\":%.1f}\n",
        count, kept, best, cores, loadAverage());
    return 0;
}
