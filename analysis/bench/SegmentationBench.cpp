// Plane segmentation of a 10 M point building: the phases of segmentPlanes (finite copy and voxel
// pre-step, normals, RANSAC extraction) with its defaults, then Open3D's segment_plane repeated for
// the same number of planes on the same working cloud with the same thread count (the script
// open3d_planes.py, when python3-open3d is installed). One JSON line per figure set.
//
//   segmentation_bench [points=10000000] [threads=hardware]
#include "SegmentationScenes.h"
#include "analysis/Segmentation.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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

} // namespace

int main(int argc, char** argv) {
    const double points = argc > 1 ? std::atof(argv[1]) : 1e7;
    const unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    // The gable house scene has about 422 m² of surface.
    const SceneBuilder house = gableHouse(points / 422.6, 0.005);
    const SegmentationCloudPtr cloud = house.cloud();

    PlaneSegmentParams params;
    SegmentationResults result;
    SegmentationPhaseTimes times;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t planes = segmentPlanes(params, cloud, result, true, {}, &times);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "{\"bench\":\"segment_planes\",\"points\":%zu,\"working_points\":%zu,\"threads\":%u,"
        "\"planes\":%d,\"downsample_s\":%.3f,\"normals_s\":%.3f,\"ransac_s\":%.3f,\"total_s\":%.3f}\n",
        cloud->size(), params.workingCloud->size(), threads, planes, times.downsample, times.normals,
        times.ransac, total);
    std::fflush(stdout);

#ifdef OPEN3D_SCRIPT
    const std::string path = "/tmp/segmentation_bench_working.xyz";
    writeXyz(*params.workingCloud, path);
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
