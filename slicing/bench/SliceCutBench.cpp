// The whole cut of one slice node out of a 10 M point cloud node, as the slicing tools run it on the
// GUI thread: copy, slab filter, optimiser, user data. Prints JSON lines:
//  * "slice_cut": time (best of 3) and the peak resident memory the cut adds on top of the cloud;
//  * "slice_cut_full_copy": the same for a copy of the whole cloud filtered afterwards, for contrast.
// The cloud is laid out like a display-converted one under a transform holding its offset: a
// Vec3Array of points relative to it, RGBA colours (colour array and attribute 4) and raw
// intensities (attribute 7).
#include "pointio/bench/ProcessFigures.h"
#include "scene/PointNode.h"
#include "SliceNodes.h"

#include <osg/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory in MiB: current (VmRSS) or peak since the last reset (VmHWM).
double statusMiB(const char* field) {
    return double(pointio::bench::residentBytes(field)) / (1024.0 * 1024.0);
}

osg::ref_ptr<osg::Node> makeCloud(std::size_t count) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(static_cast<unsigned int>(count));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(static_cast<unsigned int>(count));
    osg::ref_ptr<osg::UIntArray> intensity = new osg::UIntArray(static_cast<unsigned int>(count));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        (*vertices)[i].set(100.0f * u(rng), 100.0f * u(rng), 10.0f * u(rng));
        (*colours)[i].set(u(rng), u(rng), u(rng), 1.0f);
        (*intensity)[i] = static_cast<unsigned int>(65535.0f * u(rng));
    }
    return buildSliceNode(buildPointGeometry({vertices, colours, intensity, 65535.0f}).get(),
                          osg::Vec3d(300.0, 500.0, 20.0), {"cloud"});
}

std::size_t keptPoints(osg::Node* slice) {
    struct Counter : osg::NodeVisitor {
        Counter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geometry& g) override { count += g.getVertexArray()->getNumElements(); }
        std::size_t count = 0;
    } counter;
    slice->accept(counter);
    return counter.count;
}

template <class Cut>
void run(const char* name, const char* plane, osg::Node* cloud, std::size_t points, Cut&& cut) {
    double best = 1e300, peak = 0.0;
    std::size_t kept = 0;
    for (int i = 0; i < 3; ++i) {
        const double before = statusMiB("VmRSS:");
        pointio::bench::resetResidentPeak();
        const auto t0 = Clock::now();
        osg::ref_ptr<osg::Node> slice = cut(cloud);
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        peak = std::max(peak, statusMiB("VmHWM:") - before);
        best = std::min(best, t);
        kept = slice ? keptPoints(slice.get()) : 0;
    }
    std::printf("{\"bench\":\"%s\",\"plane\":\"%s\",\"points\":%zu,\"kept\":%zu,\"seconds\":%.4f,"
                "\"mpts_per_s\":%.1f,\"cloud_mib\":%.0f,\"peak_added_mib\":%.1f}\n",
                name, plane, points, kept, best, points / best / 1e6, points * 32.0 / (1024.0 * 1024.0),
                peak);
    std::fflush(stdout);
}

} // namespace

// slice_cut_bench [plane...]: only the named cuts (for a profiler); without arguments every cut and
// the full-copy contrast.
int main(int argc, char** argv) {
    const std::vector<std::string> only(argv + 1, argv + argc);
    const auto wanted = [&](const char* plane) {
        return only.empty() || std::find(only.begin(), only.end(), plane) != only.end();
    };
    const std::size_t points = 10'000'000;
    osg::ref_ptr<osg::Node> cloud = makeCloud(points);
    // Slabs through the middle of the 100 x 100 x 10 m cloud (scene coordinates): 20 cm, 1 m and 3 m
    // horizontal (2, 10 and 30 % of the points kept), 20 cm vertical.
    const osg::Vec3d middle(350.0, 550.0, 25.0);
    const struct {
        const char* plane;
        osg::Vec3d normal;
        int thicknessCm;
    } cases[] = {
        {"horizontal_20cm", {0, 0, 1}, 20},
        {"horizontal_100cm", {0, 0, 1}, 100},
        {"horizontal_300cm", {0, 0, 1}, 300},
        {"vertical_20cm", {0.6, 0.8, 0}, 20},
    };
    for (const auto& c : cases) {
        if (!wanted(c.plane)) continue;
        const slicing::SlabFilter filter({middle.x(), middle.y(), middle.z()},
                                         {c.normal.x(), c.normal.y(), c.normal.z()}, c.thicknessCm);
        run("slice_cut", c.plane, cloud.get(), points, [&](osg::Node* source) {
            return slicing::cutSliceNode(source, filter, slicing::HorizontalSliceName, c.normal, middle);
        });
    }
    if (!only.empty()) return 0;
    const slicing::SlabFilter filter({middle.x(), middle.y(), middle.z()}, {0, 0, 1}, 20);
    run("slice_cut_full_copy", "horizontal_20cm", cloud.get(), points, [&](osg::Node* source) {
        osg::ref_ptr<osg::Node> copy = dynamic_cast<osg::Node*>(source->clone(osg::CopyOp::DEEP_COPY_ALL));
        slicing::filterSlab(copy.get(), filter);
        return copy;
    });
    return 0;
}
