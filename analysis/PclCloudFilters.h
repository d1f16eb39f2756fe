#pragma once
// The cleaning filters of CloudFilters.h on PCL's coloured clouds, for the algorithms that work on
// those (plane and cylinder segmentation). The declarations name PCL's types without including PCL:
// include <pcl/point_cloud.h> and <pcl/point_types.h> in the .cpp that uses the clouds.
//
// Both return a new one-row cloud (width = points, height = 1, alpha 255) and never change their
// input; the rules (exact voxel index triples, non-finite points without a voxel, the bounded
// counting grid) are those of CloudFilters.h. Any thread; every core inside.
#include "CloudFilters.h"

#include <cstdint>
#include <memory>

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace analysis {

using ColoredCloud = pcl::PointCloud<pcl::PointXYZRGB>;

// One point per occupied voxel of edge `leafSize` (metres): the mean position and the truncated mean
// colour of the voxel's points. `before` is the input's point count, `after` the output's. With no
// points, or a leaf size not above 0, the output is a copy of the input.
std::shared_ptr<ColoredCloud> voxelDownsample(const ColoredCloud& cloud, float leafSize,
                                              std::uint64_t& before, std::uint64_t& after,
                                              const FilterOptions& options = {});

// The points whose neighbour count on the counting grid reaches the threshold, in input order;
// `removed` = input points - kept points.
std::shared_ptr<ColoredCloud> removeStatisticalOutliers(const ColoredCloud& cloud, std::int32_t meanK,
                                                        double deviationMultiplier, std::uint64_t& removed,
                                                        const FilterOptions& options = {});

} // namespace analysis
