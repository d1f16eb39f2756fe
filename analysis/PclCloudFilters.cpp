#include "PclCloudFilters.h"

#include "common/LargeColumn.h"
#include "common/ParallelChunks.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <atomic>
#include <cmath>

namespace analysis {
namespace {

// A cloud's points as the filters' arrays, for the length of one filter call.
struct InputArrays {
    morvane::ScratchColumn<float> xyz;
    morvane::ScratchColumn<std::uint8_t> rgb;

    PointArraysView view() const { return {xyz.data(), rgb.data(), nullptr, xyz.size() / 3}; }
};

// The cloud's points as arrays. The columns are faulted in ahead by all cores and filled by all
// cores, never zeroed: for tens of millions of points, fresh pages, not the copying, are what costs.
InputArrays arraysOf(const ColoredCloud& cloud) {
    const std::size_t count = cloud.size();
    InputArrays arrays{morvane::scratchColumn<float>(3 * count),
                       morvane::scratchColumn<std::uint8_t>(3 * count)};
    morvane::forEachChunk(0, count, 65536, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const pcl::PointXYZRGB& p = cloud[i];
            arrays.xyz[3 * i] = p.x;
            arrays.xyz[3 * i + 1] = p.y;
            arrays.xyz[3 * i + 2] = p.z;
            arrays.rgb[3 * i] = p.r;
            arrays.rgb[3 * i + 1] = p.g;
            arrays.rgb[3 * i + 2] = p.b;
        }
    });
    return arrays;
}

// A filter's points as a one-row cloud, filled by all cores on pages faulted in ahead by all cores.
std::shared_ptr<ColoredCloud> cloudOf(const PointArrays& arrays) {
    auto cloud = std::make_shared<ColoredCloud>();
    const std::size_t count = arrays.size();
    morvane::reserveColumn(cloud->points, count);
    cloud->resize(count);
    std::atomic<bool> dense{true};
    morvane::forEachChunk(0, count, 65536, [&](std::size_t begin, std::size_t end) {
        bool finite = true;
        for (std::size_t i = begin; i < end; ++i) {
            pcl::PointXYZRGB& p = (*cloud)[i];
            p.x = arrays.xyz[3 * i];
            p.y = arrays.xyz[3 * i + 1];
            p.z = arrays.xyz[3 * i + 2];
            p.r = arrays.rgb[3 * i];
            p.g = arrays.rgb[3 * i + 1];
            p.b = arrays.rgb[3 * i + 2];
            p.a = 255;
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        if (!finite) dense = false;
    });
    cloud->width = static_cast<std::uint32_t>(count);
    cloud->height = 1;
    cloud->is_dense = dense;
    return cloud;
}

} // namespace

std::shared_ptr<ColoredCloud> voxelDownsample(const ColoredCloud& cloud, float leafSize,
                                              std::uint64_t& before, std::uint64_t& after,
                                              const FilterOptions& options) {
    // Where a point's fields lie in its record, taken from a point of the type.
    const pcl::PointXYZRGB probe;
    const auto offset = [&probe](const void* field) {
        return std::size_t(static_cast<const std::uint8_t*>(field) -
                           reinterpret_cast<const std::uint8_t*>(&probe));
    };
    const PointRecordsView records{reinterpret_cast<const std::uint8_t*>(cloud.points.data()),
                                   cloud.size(),
                                   sizeof(pcl::PointXYZRGB),
                                   offset(&probe.x),
                                   {offset(&probe.r), offset(&probe.g), offset(&probe.b)}};
    const VoxelDownsampleResult result = voxelDownsample(records, leafSize, options);
    before = result.before;
    after = result.after;
    return cloudOf(result.points);
}

std::shared_ptr<ColoredCloud> removeStatisticalOutliers(const ColoredCloud& cloud, std::int32_t meanK,
                                                        double deviationMultiplier, std::uint64_t& removed,
                                                        const FilterOptions& options) {
    const InputArrays input = arraysOf(cloud);
    const OutlierRemovalResult result =
        removeStatisticalOutliers(input.view(), meanK, deviationMultiplier, options);
    removed = result.removed;
    return cloudOf(result.points);
}

} // namespace analysis
