#pragma once
// Records of plane and cylinder segmentation: one value per plane or cylinder found, the result of a
// run (both lists and the points no segment took), and the settings of a run.
//
// Frame and units: metres in the frame of the working cloud, which is the frame of the cloud node's
// vertices (scene coordinates: the scene shift is not added back here; whatever writes coordinates
// out adds it). Every index (inliers, remaining) is a position in the working cloud of the run that
// produced the record, never in the scene node's vertex array: the working cloud may be a
// voxel-downsampled copy. A record means nothing without its run's working cloud, so the two travel
// together (the parameter record's workingCloud, the main window's planeWorkingCloud and
// cylinderWorkingCloud). A working cloud is never changed after its run.
//
// Plain values: default-constructed empty, copied whole when a pool task hands its result to the GUI
// thread. Include-light: no point-cloud-library header, the cloud type is only declared.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

// The cloud a segmentation run works on (scene coordinates, metres).
using SegmentationCloudPtr = std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>;

// RGBA in 0 to 1.
using SegmentColor = std::array<float, 4>;

struct PlaneSegment {
    std::int32_t id = 0;                // 0-based number within its run, in discovery order
    std::vector<std::int32_t> inliers;  // working-cloud indices, in the order RANSAC returned them
    float a = 0.0f, b = 0.0f, c = 0.0f; // unit normal, oriented so that normal · centroid >= 0
    float d = 0.0f;                     // a·x + b·y + c·z + d = 0
    std::array<float, 3> centroid{};    // mean of the inliers (summed in double)
    std::string name;     // UTF-8 display name ("平面1（墙面）"), scene node name and tree key
    SegmentColor color{}; // from the segment palette, alpha 1
};

struct CylinderSegment {
    std::int32_t id = 0;                                  // 0-based number within its run
    std::vector<std::int32_t> inliers;                    // working-cloud indices
    std::array<float, 3> axisDirection{0.0f, 0.0f, 1.0f}; // unit axis direction
    std::array<float, 3> axisPoint{};                     // a point on the axis, as the model gave it
    float radius = 0.0f;                                  // metres
    std::array<float, 3> centroid{};                      // mean of the inliers (summed in double)
    std::string name;     // UTF-8 ("柱子1：R=0.25m"), node name and tree key
    SegmentColor color{}; // from the segment palette
};

struct SegmentationResults {
    std::vector<PlaneSegment> planes;       // in discovery order
    std::vector<CylinderSegment> cylinders; // in discovery order
    std::vector<std::int32_t> remaining;    // working-cloud indices left unsegmented
};

// Settings of a plane run; workingCloud is written by the run (the cloud it worked on).
struct PlaneSegmentParams {
    float distanceThreshold = 0.05f;   // RANSAC inlier distance, m
    float minInlierRatio = 0.001f;     // smallest accepted plane, fraction of its orientation group
    std::int32_t maxPlanes = 50;       // planes per run; 0 or less: no limit
    std::int32_t maxIterations = 2000; // RANSAC iterations
    float leafSize = 0.03f;            // voxel pre-step for clouds above 50000 points, m; <= 0: off
    std::int32_t normalK = 20;         // neighbours of each point normal
    float normalDistanceWeight = 0.1f; // weight of the normal angle in the model distance
    bool splitByOrientation = true;    // search walls, horizontal surfaces and slopes apart
    SegmentationCloudPtr workingCloud; // output
};

// Settings of a cylinder run; workingCloud is written by the run.
struct CylinderSegmentParams {
    float minRadius = 0.1f;            // smallest accepted radius, m
    float maxRadius = 0.6f;            // largest accepted radius, m
    float distanceThreshold = 0.05f;   // RANSAC inlier distance, m
    float normalDistanceWeight = 0.1f; // weight of the normal angle in the model distance
    float minInlierRatio = 0.01f;      // smallest accepted cylinder, fraction of the working cloud
    std::int32_t maxCylinders = 20;    // cylinders per run; 0 or less: no limit
    std::int32_t maxIterations = 2000; // RANSAC iterations
    float leafSize = 0.03f;            // voxel pre-step for clouds above 50000 points, m
    std::int32_t normalK = 20;         // neighbours of each point normal
    SegmentationCloudPtr workingCloud; // output
};

// The segment palette: n colours of well-separated hues (value 0.95, saturation 0.85, alpha 1);
// empty for n <= 0. Colour i depends on n as well as on i. Pure.
std::vector<SegmentColor> makeSegmentPalette(std::int32_t n);

// Colour of segment k of a run whose palette holds `palette.size()` colours: colour k while k is in
// the palette, else the last colour of a fresh palette of k + 1 colours.
SegmentColor segmentColor(const std::vector<SegmentColor>& palette, std::int32_t k);
