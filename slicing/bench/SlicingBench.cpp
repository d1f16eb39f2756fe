// Figures of the slicing cores, one JSON line each:
//  * the slab filter on 10 M points (one core), horizontal and oblique planes;
//  * the thinning and the automatic sketch of a 1 M point slice of a room.
#include "pointio/bench/ProcessFigures.h"
#include "AutoSketch.h"
#include "SlabFilter.h"
#include "SliceCloud.h"
#include "SliceFixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace slicing;

namespace {

using pointio::bench::bestOf;

// Times SlabFilter::select over the packed xyz buffer (three floats per point) with the given
// local-to-world transform. It takes the best of five runs and prints one JSON line with the kept
// count and millions of points per second.
void benchSlab(const std::vector<float>& xyz, std::size_t count, const char* name, const SlabFilter& filter,
               const Eigen::Affine3d& toWorld) {
    std::vector<std::uint32_t> kept;
    // Reserving a tenth of the count keeps reallocation out of the timed runs for the thin slabs.
    kept.reserve(count / 10);
    const double t = bestOf(5, [&] {
        // Each run starts from an empty index list, so kept.size() after bestOf is the count of
        // one run, not a sum.
        kept.clear();
        filter.select(xyz.data(), count, toWorld, kept);
    });
    std::printf("{\"bench\":\"slab_filter\",\"plane\":\"%s\",\"points\":%zu,\"kept\":%zu,\"seconds\":%.5f,"
                "\"mpts_per_s\":%.1f}\n",
                name, count, kept.size(), t, count / t / 1e6);
    std::fflush(stdout);
}

} // namespace

int main() {
    const std::size_t count = 10'000'000;
    std::vector<float> xyz(3 * count);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        xyz[3 * i] = 100.0f * u(rng);
        xyz[3 * i + 1] = 100.0f * u(rng);
        xyz[3 * i + 2] = 10.0f * u(rng);
    }
    // The points are local, while the slab centres below are world coordinates, so the filter must
    // apply this offset. The centre (512350, 4123550, 5) is the middle of the 100 x 100 x 10 m
    // block.
    const Eigen::Affine3d offset = SlabFilter::translation({512300.0, 4123500.0, 0.0});
    benchSlab(xyz, count, "horizontal", SlabFilter({512350.0, 4123550.0, 5.0}, {0, 0, 1}, 20), offset);
    benchSlab(xyz, count, "vertical", SlabFilter({512350.0, 4123550.0, 5.0}, {0.6, 0.8, 0}, 20), offset);
    // A thickness of 2000 cm is 20 m around z = 5, which covers the whole 10 m height. Every point
    // is kept, which shows the cost of selection with no rejections.
    benchSlab(xyz, count, "keep_all", SlabFilter({512350.0, 4123550.0, 5.0}, {0, 0, 1}, 2000), offset);

    // A 1 M point horizontal slice of a 10 x 6 m room with 0.2 m walls (both faces scanned).
    const fixtures::Room room;
    // Inner faces of 10 x 6 m plus outer faces 0.4 m larger give 32 + 32.8 = 64.8 m of wall face.
    // So 1'000'000 / 64.8 ≈ 15 432 points per metre gives about 1 M points.
    const double perimeter = 2.0 * (10.0 + 6.0) + 2.0 * (10.4 + 6.4);
    const SliceCloud slice = fixtures::roomSlice(room, 1'000'000 / perimeter, true);
    // Only reported in the JSON; hardware_concurrency may return 0, hence the floor of 1.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    SliceCloud thin;
    const double tThin = bestOf(3, [&] { thin = thinSliceCloud(slice, 0.002f, {0, 0, 1}); });
    std::printf("{\"bench\":\"thin_slice\",\"points\":%zu,\"kept\":%zu,\"seconds\":%.4f}\n",
                slice.points.size(), thin.points.size(), tThin);
    std::fflush(stdout);

    for (bool downsample : {true, false}) {
        SketchParameters parameters;
        parameters.DownsampleBeforeSketch = downsample;
        std::vector<Polyline3d> polylines;
        // With downsampling the run is timed as best of three; without it, once.
        const double t = bestOf(downsample ? 3 : 1, [&] {
            polylines = autoGenerateSketch(slice, {0, 0, 1}, {0, 0, 1.5}, slice.offset, parameters);
        });
        std::printf(
            "{\"bench\":\"auto_sketch\",\"points\":%zu,\"downsample\":%s,\"threads\":%u,\"polylines\":%zu,"
            "\"seconds\":%.3f}\n",
            slice.points.size(), downsample ? "true" : "false", threads, polylines.size(), t);
        std::fflush(stdout);
    }
    return 0;
}
