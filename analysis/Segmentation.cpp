// Plane and cylinder segmentation: finite working cloud, voxel pre-step, point normals, and the
// extraction loops around the point-cloud library's normal-weighted RANSAC segmenter.
//
// This is one of the few files that include the point-cloud library (compiling it is slow); the
// records it fills are plain values (SegmentationResults.h).
#include "analysis/Segmentation.h"

#include "analysis/CylinderMantle.h"
#include "analysis/PclCloudFilters.h"

#include <pcl/ModelCoefficients.h>
#include <pcl/PointIndices.h>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/sac_segmentation.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;
using Normals = pcl::PointCloud<pcl::Normal>;
using Clock = std::chrono::steady_clock;

// Clouds above this many points are voxel-downsampled before their normals are estimated.
constexpr std::size_t kDownsampleAbove = 50000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool keepGoing(const SegmentationProgress& progress, double fraction) {
    return !progress || progress(fraction);
}

int coreCount() {
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

bool isFinitePoint(const pcl::PointXYZRGB& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The source's finite points: the source itself when all are finite, else a one-row copy of them.
SegmentationCloudPtr finitePoints(const SegmentationCloudPtr& source) {
    if (!source) return std::make_shared<Cloud>();
    const auto& points = source->points;
    if (std::all_of(points.begin(), points.end(), isFinitePoint)) return source;
    auto finite = std::make_shared<Cloud>();
    finite->points.reserve(points.size());
    for (const auto& p : points)
        if (isFinitePoint(p)) finite->points.push_back(p);
    finite->width = static_cast<std::uint32_t>(finite->points.size());
    finite->height = 1;
    finite->is_dense = true;
    return finite;
}

// The finite points, voxel-downsampled with `leaf` when there are more than 50000 of them.
SegmentationCloudPtr workingCloudOf(const SegmentationCloudPtr& source, float leaf) {
    if (!source) return std::make_shared<Cloud>();
    const auto& points = source->points;
    const auto finite = static_cast<std::size_t>(std::count_if(points.begin(), points.end(), isFinitePoint));
    if (leaf > 0.0f && finite > kDownsampleAbove) {
        // The cleaning filter's voxel grid; it gives non-finite points no voxel.
        std::uint64_t before = 0, after = 0;
        return analysis::voxelDownsample(*source, leaf, before, after);
    }
    return finitePoints(source);
}

// One normal per working point from its k nearest neighbours (sorted k-d tree search), oriented
// towards the origin. Every core computes its share; the normals equal a single-threaded run's.
Normals::Ptr estimateNormals(const SegmentationCloudPtr& cloud, int k) {
    pcl::NormalEstimationOMP<pcl::PointXYZRGB, pcl::Normal> estimation(coreCount());
    estimation.setSearchMethod(pcl::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
    estimation.setInputCloud(cloud);
    estimation.setKSearch(k);
    estimation.setViewPoint(0.0f, 0.0f, 0.0f);
    auto normals = pcl::make_shared<Normals>();
    estimation.compute(*normals);
    return normals;
}

// Mean of the indexed points, summed in double.
std::array<float, 3> centroidOf(const Cloud& cloud, const std::vector<int>& indices) {
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i : indices) {
        const auto& p = cloud.points[static_cast<std::size_t>(i)];
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
    }
    const double n = indices.empty() ? 1.0 : static_cast<double>(indices.size());
    return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
}

// Centre of the cloud's bounding box (the cloud has finite points only).
std::array<float, 3> boundsCentre(const Cloud& cloud) {
    if (cloud.empty()) return {0.0f, 0.0f, 0.0f};
    float lo[3] = {cloud.points[0].x, cloud.points[0].y, cloud.points[0].z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const auto& p : cloud.points) {
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    return {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])};
}

// Removes the inliers from `candidates` keeping the others' order: one mask over the working cloud,
// set for the inliers, one compaction pass, cleared again.
void removeInliers(std::vector<int>& candidates, const std::vector<int>& inliers, std::vector<char>& mask) {
    for (int i : inliers)
        mask[static_cast<std::size_t>(i)] = 1;
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&mask](int i) { return mask[static_cast<std::size_t>(i)] != 0; }),
                     candidates.end());
    for (int i : inliers)
        mask[static_cast<std::size_t>(i)] = 0;
}

// Smallest accepted segment: max(10, size × ratio), truncated.
std::size_t minimumSize(std::size_t size, float ratio) {
    const float scaled = static_cast<float>(size) * ratio;
    const std::size_t truncated = scaled > 0.0f ? static_cast<std::size_t>(scaled) : 0;
    return std::max<std::size_t>(10, truncated);
}

std::vector<std::int32_t> toInt32(const std::vector<int>& indices) {
    return std::vector<std::int32_t>(indices.begin(), indices.end());
}

// The segmenter both runs share: normal-weighted RANSAC with coefficient optimisation and
// probability 0.99 on the working cloud and its normals; hypotheses spread over every core.
void configureSegmenter(pcl::SACSegmentationFromNormals<pcl::PointXYZRGB, pcl::Normal>& segmenter, int model,
                        const SegmentationCloudPtr& cloud, const Normals::Ptr& normals, float distance,
                        int iterations, float normalWeight) {
    segmenter.setOptimizeCoefficients(true);
    segmenter.setModelType(model);
    segmenter.setMethodType(pcl::SAC_RANSAC);
    segmenter.setDistanceThreshold(distance);
    segmenter.setMaxIterations(iterations);
    segmenter.setProbability(0.99);
    segmenter.setNormalDistanceWeight(normalWeight);
    segmenter.setNumberOfThreads(coreCount());
    segmenter.setInputCloud(cloud);
    segmenter.setInputNormals(normals);
}

// The first two phases both runs share: the working cloud (finite points, voxel pre-step) and its
// normals. False when the run ends here: too few points (the working cloud may already be set) or a
// stop request.
struct PreparedRun {
    SegmentationCloudPtr working;
    Normals::Ptr normals;
};

bool prepareRun(const SegmentationCloudPtr& source, std::size_t minimumPoints, float leafSize, int normalK,
                const SegmentationProgress& progress, SegmentationCloudPtr& workingCloud,
                SegmentationPhaseTimes& phase, SegmentationPhaseTimes* times, PreparedRun& run) {
    const auto report = [&] {
        if (times) *times = phase;
    };
    Clock::time_point start = Clock::now();
    if (!source || source->size() < minimumPoints) return false;
    run.working = workingCloudOf(source, leafSize);
    workingCloud = run.working;
    phase.downsample = secondsSince(start);
    report();
    if (run.working->size() < minimumPoints || !keepGoing(progress, 0.1)) return false;

    start = Clock::now();
    run.normals = estimateNormals(run.working, normalK);
    phase.normals = secondsSince(start);
    report();
    return keepGoing(progress, 0.3);
}

} // namespace

SegmentationCloudPtr finiteSegmentationCloud(const float* xyz, const float* rgba, std::size_t count) {
    auto cloud = std::make_shared<Cloud>();
    cloud->points.reserve(count);
    const auto byte = [](float c) { return static_cast<std::uint8_t>(static_cast<int>(255.0f * c)); };
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = xyz + 3 * i;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
        pcl::PointXYZRGB point;
        point.x = p[0], point.y = p[1], point.z = p[2];
        point.r = point.g = point.b = 255;
        if (rgba) {
            const float* c = rgba + 4 * i;
            point.r = byte(c[0]), point.g = byte(c[1]), point.b = byte(c[2]);
        }
        cloud->points.push_back(point);
    }
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = true;
    return cloud;
}

std::size_t segmentationCloudSize(const SegmentationCloudPtr& cloud) {
    return cloud ? cloud->size() : 0;
}

std::vector<std::array<float, 3>> segmentPoints(const SegmentationCloudPtr& cloud,
                                                const std::vector<std::int32_t>& indices) {
    std::vector<std::array<float, 3>> points;
    if (!cloud) return points;
    points.reserve(indices.size());
    const std::size_t size = cloud->size();
    for (std::int32_t i : indices) {
        if (i < 0 || static_cast<std::size_t>(i) >= size) continue;
        const auto& p = cloud->points[static_cast<std::size_t>(i)];
        points.push_back({p.x, p.y, p.z});
    }
    return points;
}

std::string planeSegmentName(std::int32_t n, float c) {
    const float ac = std::fabs(c);
    const char* kind = ac > 0.8f ? "（屋顶/地面）" : (ac < 0.2f ? "（墙面）" : "（斜面）");
    return "平面" + std::to_string(n + 1) + kind;
}

std::string cylinderSegmentName(std::int32_t n, float radius) {
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "%f", static_cast<double>(radius));
    return "柱子" + std::to_string(n + 1) + "：R=" + std::string(fixed).substr(0, 4) + "m";
}

std::int32_t segmentPlanes(PlaneSegmentParams& params, const SegmentationCloudPtr& source,
                           SegmentationResults& result, bool extractAll, const SegmentationProgress& progress,
                           SegmentationPhaseTimes* times) {
    result.planes.clear();
    result.remaining.clear();
    params.workingCloud.reset();
    SegmentationPhaseTimes phase;
    PreparedRun run;
    if (!prepareRun(source, 100, params.leafSize, params.normalK, progress, params.workingCloud, phase, times,
                    run))
        return 0;
    const SegmentationCloudPtr& working = run.working;
    const Normals::Ptr& normals = run.normals;

    const Clock::time_point start = Clock::now();
    pcl::SACSegmentationFromNormals<pcl::PointXYZRGB, pcl::Normal> segmenter;
    configureSegmenter(segmenter, pcl::SACMODEL_NORMAL_PLANE, working, normals, params.distanceThreshold,
                       params.maxIterations, params.normalDistanceWeight);
    const std::vector<SegmentColor> palette =
        makeSegmentPalette(params.maxPlanes > 0 ? params.maxPlanes : 20);

    // Orientation groups, searched in this order: walls, horizontal surfaces, slopes. A point whose
    // normal is not finite joins none of them.
    const std::size_t count = working->size();
    std::vector<std::vector<int>> groups;
    if (params.splitByOrientation) {
        groups.resize(3);
        for (std::size_t i = 0; i < count; ++i) {
            const pcl::Normal& normal = normals->points[i];
            if (!std::isfinite(normal.normal_x) || !std::isfinite(normal.normal_y) ||
                !std::isfinite(normal.normal_z))
                continue;
            const float vertical = static_cast<float>(std::fabs(static_cast<double>(normal.normal_z)));
            const std::size_t group = vertical > 0.7f ? 1 : (vertical < 0.2f ? 0 : 2);
            groups[group].push_back(static_cast<int>(i));
        }
    } else {
        groups.emplace_back(count);
        for (std::size_t i = 0; i < count; ++i)
            groups[0][i] = static_cast<int>(i);
    }

    // Normals face away from the middle of the working cloud (the centre of its bounding box), so a
    // plane's orientation does not depend on where the scene shift puts the origin: roofs face up,
    // walls outwards, whether the cloud sits at the origin or at georeferenced coordinates.
    const std::array<float, 3> middle = boundsCentre(*working);
    std::vector<char> mask(count, 0);
    std::int32_t n = 0;
    bool stopped = false;
    const auto limitReached = [&] { return params.maxPlanes > 0 && n >= params.maxPlanes; };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<int>& group = groups[g];
        if (group.empty()) continue;
        // Groups left unsearched (the plane limit is used up, or the run was stopped) still count
        // as unsegmented points, so the grey remaining node shows every point no plane took.
        if (!limitReached() && !stopped) {
            const std::size_t minimum = minimumSize(group.size(), params.minInlierRatio);
            while (!limitReached() && group.size() >= minimum) {
                if (!keepGoing(progress,
                               0.3 + 0.7 * (static_cast<double>(g) / static_cast<double>(groups.size())))) {
                    stopped = true;
                    break;
                }
                pcl::PointIndices inliers;
                pcl::ModelCoefficients coefficients;
                segmenter.setIndices(pcl::make_shared<pcl::Indices>(group));
                segmenter.segment(inliers, coefficients);
                if (inliers.indices.empty() || inliers.indices.size() < minimum ||
                    coefficients.values.size() < 4)
                    break;

                PlaneSegment plane;
                plane.id = n;
                plane.inliers = toInt32(inliers.indices);
                plane.a = coefficients.values[0];
                plane.b = coefficients.values[1];
                plane.c = coefficients.values[2];
                plane.d = coefficients.values[3];
                plane.centroid = centroidOf(*working, inliers.indices);
                const auto& ct = plane.centroid;
                if (plane.a * (ct[0] - middle[0]) + plane.b * (ct[1] - middle[1]) +
                        plane.c * (ct[2] - middle[2]) <
                    0.0f) {
                    plane.a = -plane.a;
                    plane.b = -plane.b;
                    plane.c = -plane.c;
                    plane.d = -plane.d;
                }
                plane.name = planeSegmentName(n, plane.c);
                plane.color = segmentColor(palette, n);
                result.planes.push_back(std::move(plane));
                ++n;
                if (!extractAll) break;
                removeInliers(group, inliers.indices, mask);
            }
        }
        result.remaining.insert(result.remaining.end(), group.begin(), group.end());
    }
    phase.ransac = secondsSince(start);
    if (times) *times = phase;
    return n;
}

std::int32_t segmentCylinders(CylinderSegmentParams& params, const SegmentationCloudPtr& source,
                              SegmentationResults& result, bool extractAll,
                              const SegmentationProgress& progress, SegmentationPhaseTimes* times) {
    result.cylinders.clear();
    params.workingCloud.reset();
    SegmentationPhaseTimes phase;
    PreparedRun run;
    if (!prepareRun(source, 200, params.leafSize, params.normalK, progress, params.workingCloud, phase, times,
                    run))
        return 0;
    const SegmentationCloudPtr& working = run.working;
    const Normals::Ptr& normals = run.normals;

    const Clock::time_point start = Clock::now();
    const std::size_t count = working->size();
    std::vector<int> candidates(count);
    for (std::size_t i = 0; i < count; ++i)
        candidates[i] = static_cast<int>(i);
    const std::size_t minimum = minimumSize(count, params.minInlierRatio);

    pcl::SACSegmentationFromNormals<pcl::PointXYZRGB, pcl::Normal> segmenter;
    configureSegmenter(segmenter, pcl::SACMODEL_CYLINDER, working, normals, params.distanceThreshold,
                       params.maxIterations, params.normalDistanceWeight);
    segmenter.setRadiusLimits(params.minRadius, params.maxRadius);
    const std::vector<SegmentColor> palette =
        makeSegmentPalette(params.maxCylinders > 0 ? params.maxCylinders : 20);

    std::vector<char> mask(count, 0);
    std::int32_t n = 0;
    constexpr int kMaximumStrips = 3;
    int strips = 0;
    std::vector<int> setAside; // points of rejected strips: still unsegmented
    while ((params.maxCylinders <= 0 || n < params.maxCylinders) && candidates.size() >= minimum) {
        if (!keepGoing(progress, 0.3 + 0.7 * (1.0 - static_cast<double>(candidates.size()) / count))) break;
        pcl::PointIndices inliers;
        pcl::ModelCoefficients coefficients;
        segmenter.setIndices(pcl::make_shared<pcl::Indices>(candidates));
        segmenter.segment(inliers, coefficients);
        if (inliers.indices.empty() || inliers.indices.size() < minimum || coefficients.values.size() < 7)
            break;
        // A strip of a flat surface under a lying cylinder is no column: its points leave the search,
        // which gives up after a few such strips in a row.
        const auto& c = coefficients.values;
        if (!pointsSurroundAxis(segmentPoints(working, toInt32(inliers.indices)), {c[0], c[1], c[2]},
                                {c[3], c[4], c[5]})) {
            if (++strips > kMaximumStrips) break;
            removeInliers(candidates, inliers.indices, mask);
            setAside.insert(setAside.end(), inliers.indices.begin(), inliers.indices.end());
            continue;
        }
        strips = 0;

        CylinderSegment cylinder;
        cylinder.id = n;
        cylinder.inliers = toInt32(inliers.indices);
        const auto& v = coefficients.values;
        cylinder.axisPoint = {v[0], v[1], v[2]};
        const float length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
        if (length > 0.0f)
            cylinder.axisDirection = {v[3] / length, v[4] / length, v[5] / length};
        else
            cylinder.axisDirection = {0.0f, 0.0f, 1.0f};
        cylinder.radius = v[6];
        cylinder.centroid = centroidOf(*working, inliers.indices);
        cylinder.name = cylinderSegmentName(n, cylinder.radius);
        cylinder.color = segmentColor(palette, n);
        result.cylinders.push_back(std::move(cylinder));
        ++n;
        if (!extractAll) break;
        removeInliers(candidates, inliers.indices, mask);
    }
    candidates.insert(candidates.end(), setAside.begin(), setAside.end());
    std::sort(candidates.begin(), candidates.end());
    result.remaining = toInt32(candidates);
    phase.ransac = secondsSince(start);
    if (times) *times = phase;
    return n;
}

namespace {

// A whole run of `segment` (segmentPlanes or segmentCylinders) on a fresh record.
template <typename Params, typename Segment>
SegmentationRun runSegmentation(Params& params, const SegmentationCloudPtr& source, bool extractAll,
                                const SegmentationProgress& progress, Segment segment) {
    SegmentationRun run;
    run.count = segment(params, source, run.result, extractAll, progress, nullptr);
    run.workingCloud = params.workingCloud;
    return run;
}

} // namespace

SegmentationRun runPlaneSegmentation(PlaneSegmentParams params, const SegmentationCloudPtr& source,
                                     bool extractAll, const SegmentationProgress& progress) {
    return runSegmentation(params, source, extractAll, progress, segmentPlanes);
}

SegmentationRun runCylinderSegmentation(CylinderSegmentParams params, const SegmentationCloudPtr& source,
                                        bool extractAll, const SegmentationProgress& progress) {
    return runSegmentation(params, source, extractAll, progress, segmentCylinders);
}
