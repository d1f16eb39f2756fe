// Plane segmentation of a 10 M point building: the phases of segmentPlanes (finite copy and voxel
// pre-step, normals, RANSAC extraction) with its defaults, then Open3D's segment_plane repeated for
// the same number of planes on the same working cloud with the same thread count (the script
// open3d_planes.py, when python3-open3d is installed). Then the cylinder run, as the cylinder task
// runs it (1000 iterations), on four columns standing on a floor with `cylinder_points` points. One
// JSON line per figure set.
//
//   segmentation_bench [points=10000000] [threads=hardware] [runs=3] [cylinder_points=2000000]
//
// The machine may be shared: every line carries the one-minute load average ("load1", from
// /proc/loadavg) at its start, and the plane run is repeated `runs` times (one line each, then the
// median) so a figure can be read beside the load it was taken under; "cpu_s" is the CPU time the run
// used on all its threads, which a busy machine disturbs less than the wall time.
#include "SegmentationScenes.h"
#include "analysis/Segmentation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace segmentation_scenes;

namespace {

// The working cloud as little-endian float triples, for the Open3D script.
void writeXyz(const pcl::PointCloud<pcl::PointXYZRGB>& cloud, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& p : cloud.points) {
        const float xyz[3] = {p.x, p.y, p.z};
        out.write(reinterpret_cast<const char*>(xyz), sizeof xyz);
    }
}

// CPU seconds this process has used so far (all threads, user and system).
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The one-minute load average, or -1 where it cannot be read.
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1.0;
    in >> load;
    return load;
}

} // namespace

int main(int argc, char** argv) {
    const double points = argc > 1 ? std::atof(argv[1]) : 1e7;
    const unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    // The gable house scene has about 422 m² of surface.
    const SceneBuilder house = gableHouse(points / 422.6, 0.005);
    const SegmentationCloudPtr cloud = house.cloud();

    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    PlaneSegmentParams params;
    std::int32_t planes = 0;
    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        params = PlaneSegmentParams();
        SegmentationResults result;
        SegmentationPhaseTimes times;
        const double load = loadAverage();
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        planes = segmentPlanes(params, cloud, result, true, {}, &times);
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuStart;
        totals.push_back(total);
        std::printf("{\"bench\":\"segment_planes\",\"load1\":%.2f,\"points\":%zu,\"working_points\":%zu,"
                    "\"threads\":%u,\"planes\":%d,\"downsample_s\":%.3f,\"normals_s\":%.3f,\"ransac_s\":%.3f,"
                    "\"total_s\":%.3f,\"cpu_s\":%.3f}\n",
                    load, cloud->size(), params.workingCloud->size(), threads, planes, times.downsample,
                    times.normals, times.ransac, total, cpu);
        std::fflush(stdout);
    }
    std::sort(totals.begin(), totals.end());
    std::printf("{\"bench\":\"segment_planes_median\",\"runs\":%d,\"total_s\":%.3f,\"goal_s\":5.0}\n", runs,
                totals[totals.size() / 2]);
    std::fflush(stdout);

    // The cylinder run: the floor with four columns has about 125 m² of surface.
    const double cylinderPoints = argc > 4 ? std::atof(argv[4]) : 2e6;
    const SegmentationCloudPtr columns = floorWithColumns(cylinderPoints / 125.1, 0.005).cloud();
    for (int run = 0; run < runs; ++run) {
        CylinderSegmentParams cylinderParams;
        cylinderParams.maxIterations = 1000;
        SegmentationResults result;
        SegmentationPhaseTimes times;
        const double load = loadAverage();
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t found = segmentCylinders(cylinderParams, columns, result, true, {}, &times);
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("{\"bench\":\"segment_cylinders\",\"load1\":%.2f,\"points\":%zu,\"working_points\":%zu,"
                    "\"threads\":%u,\"cylinders\":%d,\"downsample_s\":%.3f,\"normals_s\":%.3f,"
                    "\"ransac_s\":%.3f,\"total_s\":%.3f,\"cpu_s\":%.3f}\n",
                    load, columns->size(), cylinderParams.workingCloud->size(), threads, found,
                    times.downsample, times.normals, times.ransac, total, cpuSeconds() - cpuStart);
        std::fflush(stdout);
    }

#ifdef OPEN3D_SCRIPT
    const std::string path = "/tmp/segmentation_bench_working.xyz";
    writeXyz(*params.workingCloud, path);
    std::printf("{\"bench\":\"open3d_segment_plane_start\",\"load1\":%.2f}\n", loadAverage());
    std::fflush(stdout);
    const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) +
                                " /usr/bin/python3 " OPEN3D_SCRIPT " " + path + " " + std::to_string(planes) +
                                " " + std::to_string(threads);
    const int rc = std::system(command.c_str());
    std::remove(path.c_str());
    if (rc != 0)
        std::printf("{\"bench\":\"open3d_segment_plane\",\"error\":\"python3-open3d not available\"}\n");
#endif
    return 0;
}
