// Speed of the two cleaning filters on a survey-sized cloud, beside Open3D's voxel_down_sample and
// remove_statistical_outlier on the same points with the same number of threads.
//
//   filter_bench [points] [--threads N] [--runs R] [--no-open3d] [--only voxel|outliers]
//       generates the synthetic building scan of the import benchmark (make_building_las, default
//       10M points) in a temporary folder
//   filter_bench --file PATH [...]   a point file of the user's (LAS, LAZ, E57, PLY)
//   --only names one of the two filters, here and in Open3D (whose outlier removal takes minutes at
//       10M points)
//
// The points are moved into the scene frame first (minus the bounds centre rounded to 100 m), as
// the program does. Prints JSON lines, the best of R runs (default 3) each:
//   {"filter":"voxelDownsample","leaf":0.1,"points":...,"after":...,"threads":N,"seconds":...}
//   {"filter":"removeStatisticalOutliers","meanK":50,"k":1.0,"removed":...,"threads":N,"seconds":...}
//   {"filter":"open3d.voxel_down_sample", ...} and {"filter":"open3d.remove_statistical_outlier", ...}
//       from bench/open3d_filters.py, run with OMP_NUM_THREADS=N (needs python3-open3d)
#include "CloudFilters.h"
#include "pointio/bench/ProcessFigures.h"

#include "pointio/PointReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using pointio::bench::bestOf;
using pointio::bench::wallSeconds;

struct Loaded {
    analysis::PointArrays points;
    std::vector<double> shift = {0, 0, 0};
};

Loaded readPoints(const std::string& path) {
    Loaded loaded;
    std::vector<double> x, y, z;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint32_t> intensity;
    {
        std::unique_ptr<pointio::PointReader> reader = pointio::openPointFile(path);
        pointio::PointBlock block;
        while (const std::size_t got = reader->read(block, 1 << 16)) {
            x.insert(x.end(), block.x, block.x + got);
            y.insert(y.end(), block.y, block.y + got);
            z.insert(z.end(), block.z, block.z + got);
            for (std::size_t i = 0; i < got; ++i) {
                rgb.push_back(block.red ? std::uint8_t(block.red[i] >> 8) : 255);
                rgb.push_back(block.green ? std::uint8_t(block.green[i] >> 8) : 255);
                rgb.push_back(block.blue ? std::uint8_t(block.blue[i] >> 8) : 255);
                intensity.push_back(block.intensity ? std::uint32_t(block.intensity[i]) : 0);
            }
        }
    }
    const std::size_t n = x.size();
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {x[i], y[i], z[i]};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        loaded.shift[a] = n ? -std::round((low[a] + high[a]) / 2 / 100.0) * 100.0 : 0.0;
    loaded.points.xyz.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        loaded.points.xyz[3 * i] = float(x[i] + loaded.shift[0]);
        loaded.points.xyz[3 * i + 1] = float(y[i] + loaded.shift[1]);
        loaded.points.xyz[3 * i + 2] = float(z[i] + loaded.shift[2]);
    }
    loaded.points.rgb = std::move(rgb);
    loaded.points.intensity = std::move(intensity);
    return loaded;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    std::uint64_t points = 10'000'000;
    unsigned int threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    int runs = 3;
    bool open3d = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
            path = argv[++i];
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-open3d") == 0)
            open3d = false;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            points = std::strtoull(argv[i], nullptr, 10);
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("filter_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    if (path.empty()) {
#ifdef MAKE_BUILDING_LAS
        path = (folder / "building.las").string();
        const std::string command =
            std::string(MAKE_BUILDING_LAS) + " " + std::to_string(points) + " " + path;
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "make_building_las failed\n");
            return 1;
        }
#else
        std::fprintf(stderr, "no generator built: pass --file PATH\n");
        return 2;
#endif
    }

    const Loaded loaded = readPoints(path);
    const analysis::PointArraysView view = loaded.points.view();
    std::printf("{\"points\":%zu,\"threads\":%u,\"processors\":%u}\n", view.count, threads,
                std::thread::hardware_concurrency());
    std::fflush(stdout);

    analysis::FilterOptions options;
    options.threads = threads;
    std::uint64_t after = 0, removed = 0;
    if (only != "outliers") {
        const double voxelSeconds =
            bestOf(runs, [&] { after = analysis::voxelDownsample(view, 0.1f, options).after; });
        std::printf(
            "{\"filter\":\"voxelDownsample\",\"leaf\":0.1,\"points\":%zu,\"after\":%llu,\"threads\":%u,"
            "\"seconds\":%.3f}\n",
            view.count, static_cast<unsigned long long>(after), threads, voxelSeconds);
        std::fflush(stdout);
    }
    if (only != "voxel") {
        const double outlierSeconds = bestOf(
            runs, [&] { removed = analysis::removeStatisticalOutliers(view, 50, 1.0, options).removed; });
        std::printf("{\"filter\":\"removeStatisticalOutliers\",\"meanK\":50,\"k\":1.0,\"points\":%zu,"
                    "\"removed\":%llu,\"threads\":%u,\"seconds\":%.3f}\n",
                    view.count, static_cast<unsigned long long>(removed), threads, outlierSeconds);
        std::fflush(stdout);
    }

    int status = 0;
    if (open3d) {
        // The same float coordinates for Open3D, as raw little-endian float32 triples.
        const std::string raw = (folder / "points.f32").string();
        {
            std::ofstream out(raw, std::ios::binary);
            out.write(reinterpret_cast<const char*>(view.xyz),
                      std::streamsize(view.count * 3 * sizeof(float)));
        }
        // Debian's interpreter, which python3-open3d serves (OPEN3D_PYTHON overrides it).
        const char* python = std::getenv("OPEN3D_PYTHON");
        const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                                    std::string(python ? python : "/usr/bin/python3") + " " +
                                    std::string(OPEN3D_SCRIPT) + " " + raw + " " + std::to_string(runs) +
                                    (only.empty() ? "" : " " + only);
        std::fflush(stdout);
        status = std::system(command.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status == 0 ? 0 : 1;
}
