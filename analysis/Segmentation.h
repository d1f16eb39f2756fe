#pragma once
// Plane and cylinder segmentation of a point cloud by normal-weighted RANSAC.
//
// Both runs take a source cloud in scene coordinates (metres) and fill the records of
// SegmentationResults.h. They work on the finite points only (a NaN or infinite vertex never
// reaches the voxel key, the search tree or the model), voxel-downsample clouds of more than 50000
// points, estimate one normal per working point from its nearest neighbours and extract models one
// after another. The cloud they actually worked on is handed back in the parameter record's
// workingCloud; every index of the result refers to it.
//
// Threads: any thread; a run touches nothing but its arguments and uses every core inside (normals
// and the RANSAC hypotheses). Errors: none are thrown for legitimate input; a cloud too small to
// search gives an empty result.
//
// Stopping: the progress callback is asked between phases and between two extractions; when it
// returns false the run ends there and returns what it found so far (a closing program does not
// wait for a long run).
#include "analysis/SegmentationResults.h"
#include "common/Progress.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Progress in 0 to 1; return false to ask the run to stop (the step of common/Progress.h).
using SegmentationProgress = morvane::StepFunction;

// Wall-clock seconds of the phases of one run, for the benchmark and the log.
struct SegmentationPhaseTimes {
    double downsample = 0.0; // finite copy and voxel pre-step
    double normals = 0.0;    // search tree and point normals
    double ransac = 0.0;     // orientation groups and model extraction
};

// Planes, searched per orientation group (walls, horizontal surfaces, slopes) unless
// params.splitByOrientation is off. Empties result.planes and result.remaining (result.cylinders
// stays) and sets params.workingCloud. With extractAll off, one plane per group at most and the
// groups are not reduced. Returns the number of planes found. Fewer than 100 points give 0.
std::int32_t segmentPlanes(PlaneSegmentParams& params, const SegmentationCloudPtr& source,
                           SegmentationResults& result, bool extractAll,
                           const SegmentationProgress& progress = {},
                           SegmentationPhaseTimes* times = nullptr);

// Cylinders within [minRadius, maxRadius], searched over the whole working cloud. Empties
// result.cylinders (planes and remaining are left, then remaining is set) and sets
// params.workingCloud. With extractAll off, at most one cylinder and remaining holds every working
// index. Returns the number found. Fewer than 200 points give 0.
std::int32_t segmentCylinders(CylinderSegmentParams& params, const SegmentationCloudPtr& source,
                              SegmentationResults& result, bool extractAll,
                              const SegmentationProgress& progress = {},
                              SegmentationPhaseTimes* times = nullptr);

// What a run hands to its caller: its records, the number of segments found and the working cloud
// every index of the records refers to.
struct SegmentationRun {
    SegmentationResults result;
    std::int32_t count = 0;
    SegmentationCloudPtr workingCloud;
};

// A whole run on a fresh result record with the given settings: what a pool task delivers.
SegmentationRun runPlaneSegmentation(PlaneSegmentParams params, const SegmentationCloudPtr& source,
                                     bool extractAll, const SegmentationProgress& progress = {});
SegmentationRun runCylinderSegmentation(CylinderSegmentParams params, const SegmentationCloudPtr& source,
                                        bool extractAll, const SegmentationProgress& progress = {});

// A source cloud for the runs from plain arrays: `count` points of x, y, z (metres) and, when `rgba`
// is not null, colours in 0 to 1 (a component becomes the byte (int)(255 × c)); white without. Points
// with a NaN or infinite coordinate are left out.
SegmentationCloudPtr finiteSegmentationCloud(const float* xyz, const float* rgba, std::size_t count);

// Number of points of a cloud (0 for null), for code that does not include the cloud library.
std::size_t segmentationCloudSize(const SegmentationCloudPtr& cloud);

// The working-cloud points at `indices` (x, y, z in list order); indices outside the cloud are
// skipped. Empty for a null cloud.
std::vector<std::array<float, 3>> segmentPoints(const SegmentationCloudPtr& cloud,
                                                const std::vector<std::int32_t>& indices);

// Display names: "平面" n+1 and the kind by |c| ("（屋顶/地面）" above 0.8, "（墙面）" below 0.2,
// "（斜面）" otherwise); "柱子" n+1 "：R=" and the radius to the first four characters of its
// six-decimal form, then "m".
std::string planeSegmentName(std::int32_t n, float c);
std::string cylinderSegmentName(std::int32_t n, float radius);
