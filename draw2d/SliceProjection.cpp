/*
 * Projects a slice onto the canvas in stages: drop non-finite points, estimate a normal per point
 * (from its own neighbours for small slices, from grid-cell centroids for large ones), take the
 * cutting normal or fit a plane with RANSAC, drop points whose normal lies near the plane normal,
 * rotate the rest so that normal is +Z, thin them with a voxel grid and shift both lists by the
 * node's translation. gatherOnGrid and gridCellNormals share one key layout: sorted keys with x
 * highest, so each (x, y) column of cells is a contiguous run found by binary search.
 */
#include "SliceProjection.h"

#include "common/ParallelChunks.h"
#include "slicing/PlaneMath.h"
#include "slicing/PointNormals.h"

#include <pcl/ModelCoefficients.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace draw2d {

namespace {

constexpr double Pi = 3.141592653589793;

// Three 21-bit indices fill 63 bits of a 64-bit key.
constexpr int GridAxisBits = 21;

// Each index must be below 2^21, or it spills into the next field; with x highest, ascending keys
// order cells by x, then y, then z.
std::uint64_t gridKey(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) {
    return (ix << (2 * GridAxisBits)) | (iy << GridAxisBits) | iz;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

pcl::PointCloud<pcl::PointXYZ>::Ptr toPcl(const std::vector<Eigen::Vector3f>& points) {
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
    cloud->resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        (*cloud)[i] = pcl::PointXYZ(points[i].x(), points[i].y(), points[i].z());
    cloud->width = static_cast<std::uint32_t>(points.size());
    cloud->height = 1;
    cloud->is_dense = true;
    return cloud;
}

// The sum is formed in double and rounded to float once.
CanvasPoint shifted(const Eigen::Vector3f& p, const Eigen::Vector3d& t) {
    return CanvasPoint(float(double(p.x()) + t.x()), float(double(p.y()) + t.y()),
                       float(double(p.z()) + t.z()));
}

} // namespace

GridGathering gatherOnGrid(const std::vector<Eigen::Vector3f>& points, float cell) {
    GridGathering g;
    g.cellOfPoint.resize(points.size());
    // An empty input gives empty centroids and keys.
    if (points.empty()) return g;
    Eigen::Vector3f lo = points[0], hi = points[0];
    for (const Eigen::Vector3f& p : points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    // 21 bits per axis; a cell too small for the extent grows until the extent fits.
    constexpr double MaxCells = double(1 << GridAxisBits) - 2.0;
    double size = std::max(double(cell), 1e-6);
    // Example: a 100 km extent with a 0.02 m cell needs 100000 / 2097150 ≈ 0.048 m cells, so the
    // cell grows to that; a 10 km extent keeps 0.02 m.
    size = std::max(size, double((hi - lo).maxCoeff()) / MaxCells);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Offsets from the lower corner are non-negative, so the casts truncate down to the cell
        // index, which stays below 2^21.
        const Eigen::Vector3d q = (points[i] - lo).cast<double>() / size;
        keys[i] = {gridKey(std::uint64_t(q.x()), std::uint64_t(q.y()), std::uint64_t(q.z())),
                   std::uint32_t(i)};
    }
    // Pairs sort by key, then by point index, so cells come out in ascending key order.
    std::sort(keys.begin(), keys.end());
    std::vector<Eigen::Vector3d> sums;
    std::vector<std::uint32_t> counts;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // A new key starts a new cell; cellKeys, sums and counts grow together.
        if (k == 0 || keys[k].first != keys[k - 1].first) {
            sums.emplace_back(Eigen::Vector3d::Zero());
            counts.push_back(0);
            g.cellKeys.push_back(keys[k].first);
        }
        sums.back() += points[keys[k].second].cast<double>();
        ++counts.back();
        g.cellOfPoint[keys[k].second] = std::uint32_t(sums.size() - 1);
    }
    g.centroids.reserve(sums.size());
    for (std::size_t c = 0; c < sums.size(); ++c)
        g.centroids.push_back((sums[c] / double(counts[c])).cast<float>());
    return g;
}

std::vector<Eigen::Vector3f> gridCellNormals(const GridGathering& grid, int reach) {
    const std::size_t cells = grid.centroids.size();
    std::vector<Eigen::Vector3f> normals(cells,
                                         Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()));
    // A grid whose keys and centroids differ in count yields all NaN.
    if (cells == 0 || grid.cellKeys.size() != cells) return normals;
    // A negative reach counts as 0: only the cell itself, one centroid, so every normal stays NaN.
    reach = std::max(reach, 0);
    constexpr std::int64_t AxisEnd = std::int64_t(1) << GridAxisBits;
    const std::vector<std::uint64_t>& keys = grid.cellKeys;

    auto normalOfCell = [&](std::size_t c) {
        // Unpacks the key: x from the top field, y and z masked from the lower ones.
        const std::int64_t ix = std::int64_t(keys[c] >> (2 * GridAxisBits)),
                           iy = std::int64_t((keys[c] >> GridAxisBits) & (AxisEnd - 1)),
                           iz = std::int64_t(keys[c] & (AxisEnd - 1));
        // Moments of the neighbouring centroids about this cell's own (well conditioned in float).
        const Eigen::Vector3d origin = grid.centroids[c].cast<double>();
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
        int count = 0;
        const std::int64_t z0 = std::max<std::int64_t>(iz - reach, 0),
                           z1 = std::min<std::int64_t>(iz + reach, AxisEnd - 1);
        // Columns outside the grid along x or y are skipped; z was clamped, so each column is one
        // key range.
        for (std::int64_t x = ix - reach; x <= ix + reach; ++x) {
            if (x < 0 || x >= AxisEnd) continue;
            for (std::int64_t y = iy - reach; y <= iy + reach; ++y) {
                if (y < 0 || y >= AxisEnd) continue;
                // A column's cells are consecutive in key order, from its lowest z up.
                const std::uint64_t first = gridKey(std::uint64_t(x), std::uint64_t(y), std::uint64_t(z0)),
                                    last = gridKey(std::uint64_t(x), std::uint64_t(y), std::uint64_t(z1));
                // The range starts at the first key at or above (x, y, z0) and stops past (x, y,
                // z1); the cell itself is counted too.
                for (auto it = std::lower_bound(keys.begin(), keys.end(), first);
                     it != keys.end() && *it <= last; ++it) {
                    const Eigen::Vector3d q =
                        grid.centroids[std::size_t(it - keys.begin())].cast<double>() - origin;
                    sum += q;
                    outer += q * q.transpose();
                    ++count;
                }
            }
        }
        if (count < 3) return;
        const Eigen::Vector3d mean = sum / double(count);
        // Covariance as the mean of the outer products minus the outer product of the mean.
        const Eigen::Matrix3d covariance = outer / double(count) - mean * mean.transpose();
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
        // computeDirect solves the symmetric 3 by 3 case in closed form.
        solver.computeDirect(covariance);
        const Eigen::Vector3d normal = solver.eigenvectors().col(0); // smallest eigenvalue
        // Written only when finite and non-zero; otherwise the cell keeps NaN.
        if (normal.allFinite() && normal.norm() > 0.0) normals[c] = normal.normalized().cast<float>();
    };

    // Each cell writes its own entry only: the result does not depend on how the cells are shared out.
    morvane::forEachChunk(0, cells, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            normalOfCell(c);
    });
    return normals;
}

Eigen::Matrix3d rotationToXY(const Eigen::Vector3d& normal) {
    return slicing::computeRotationToZ(normal);
}

bool keepAfterGroundRemoval(const Eigen::Vector3f& pointNormal, const Eigen::Vector3d& planeNormal,
                            double angleDegrees) {
    // The absolute value ignores which way either normal points; min(c, 1) keeps acos in its
    // domain when rounding pushes c just above 1.
    double c = std::abs(pointNormal.cast<double>().dot(planeNormal));
    // A NaN cosine becomes −1, whose angle of 180° passes any threshold, so points without a
    // normal are kept.
    if (std::isnan(c)) c = -1.0;
    c = std::min(c, 1.0);
    // Example at 20°: a floor point whose normal is parallel to the plane normal has 0° and is
    // dropped; a wall point at 90° is kept.
    return std::acos(c) * 180.0 / Pi >= angleDegrees;
}

bool isPlaneNormal(const Eigen::Vector3d& normal) {
    return normal.allFinite() && normal.norm() > 1e-12;
}

Eigen::Vector3d canvasToScene(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset,
                              const Eigen::Vector3d& canvasPoint) {
    // R is a rotation, so its transpose undoes it; both maps turn about t, and each is the other's
    // inverse.
    return rotation.transpose() * (canvasPoint - offset) + offset;
}

Eigen::Vector3d sceneToCanvas(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset,
                              const Eigen::Vector3d& scenePoint) {
    return rotation * (scenePoint - offset) + offset;
}

SliceProjection projectSlice(const std::vector<Eigen::Vector3f>& localPoints, const Eigen::Vector3d& offset,
                             const Eigen::Vector3d& cuttingNormal, const SliceProjectionParams& params) {
    SliceProjection result;
    result.offset = offset;

    // Non-finite points are left out; a slice without any is used as it is, not copied.
    std::vector<Eigen::Vector3f> finitePoints;
    const bool allFinite = std::all_of(localPoints.begin(), localPoints.end(),
                                       [](const Eigen::Vector3f& p) { return p.allFinite(); });
    if (!allFinite) {
        finitePoints.reserve(localPoints.size());
        for (const Eigen::Vector3f& p : localPoints)
            if (p.allFinite()) finitePoints.push_back(p);
    }
    const std::vector<Eigen::Vector3f>& points = allFinite ? localPoints : finitePoints;
    // Below 3 finite points no normal or plane is attempted.
    if (points.size() < 3) {
        result.status = SliceProjectionStatus::TooFewPoints;
        return result;
    }

    auto clock = std::chrono::steady_clock::now();
    const bool exact = points.size() <= params.exactNormalLimit;
    GridGathering grid;
    if (!exact) grid = gatherOnGrid(points, params.normalCell);
    // The plane fit below also runs on this sample: every point, or the cell centroids.
    const std::vector<Eigen::Vector3f>& sample = exact ? points : grid.centroids;
    const std::vector<Eigen::Vector3f> normals =
        exact ? slicing::estimatePointNormals(sample, params.normalNeighbours, 0)
              : gridCellNormals(grid, params.normalReach);
    // Maps a point index to its normal; in the grid case through the point's cell.
    auto normalOf = [&](std::size_t i) -> const Eigen::Vector3f& {
        return normals[exact ? i : grid.cellOfPoint[i]];
    };
    result.normalsMs = millisecondsSince(clock);
    clock = std::chrono::steady_clock::now();

    // With a usable cutting normal no fit runs and planeMs stays 0.
    if (isPlaneNormal(cuttingNormal)) {
        // Scaled before it is squared: a normal whose squared length overflows is still a direction.
        result.normal = cuttingNormal.stableNormalized();
    } else {
        pcl::PointCloud<pcl::PointXYZ>::Ptr cloud = toPcl(sample);
        pcl::SACSegmentation<pcl::PointXYZ> segmentation;
        segmentation.setOptimizeCoefficients(true);
        segmentation.setModelType(pcl::SACMODEL_PLANE);
        segmentation.setMethodType(pcl::SAC_RANSAC);
        segmentation.setDistanceThreshold(params.planeDistance);
        segmentation.setInputCloud(cloud);
        pcl::PointIndices inliers;
        pcl::ModelCoefficients coefficients;
        segmentation.segment(inliers, coefficients);
        result.planeMs = millisecondsSince(clock);
        // No inliers or too few coefficients give NoPlane with fitted still false.
        if (inliers.indices.empty() || coefficients.values.size() < 4) {
            result.status = SliceProjectionStatus::NoPlane;
            return result;
        }
        Eigen::Vector3d n(coefficients.values[0], coefficients.values[1], coefficients.values[2]);
        if (n.norm() > 0.0) n.normalize();
        result.fitted = true;
        result.fittedNormal = n;
        result.fittedD = coefficients.values[3];
        // A fitted plane with an unusable normal is still reported (fitted and its coefficients
        // set) but stops with NoPlane.
        if (!isPlaneNormal(n)) {
            result.status = SliceProjectionStatus::NoPlane;
            return result;
        }
        result.normal = n;
    }

    std::vector<Eigen::Vector3f> kept;
    kept.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keepAfterGroundRemoval(normalOf(i), result.normal, params.groundAngleDegrees))
            kept.push_back(points[i]);
    }
    result.keptCount = kept.size();
    result.removedCount = points.size() - kept.size();
    // The counts are set before this return, so TooFewKept still reports how many points were
    // dropped.
    if (kept.size() < 2) {
        result.status = SliceProjectionStatus::TooFewKept;
        return result;
    }

    clock = std::chrono::steady_clock::now();
    const Eigen::Matrix3d R = rotationToXY(result.normal);
    result.rotation = R;
    // The rotation is about the local origin; shifted adds the offset afterwards, giving R·p + t.
    for (Eigen::Vector3f& p : kept)
        p = (R * p.cast<double>()).cast<float>();

    pcl::PointCloud<pcl::PointXYZ>::Ptr rotated = toPcl(kept);
    pcl::PointCloud<pcl::PointXYZ> thinned;
    pcl::VoxelGrid<pcl::PointXYZ> thinner;
    thinner.setInputCloud(rotated);
    thinner.setLeafSize(params.leafSize, params.leafSize, params.leafSize);
    // VoxelGrid replaces the points of each occupied leaf by their centroid, so displayPoints
    // holds at most one point per leaf cube.
    thinner.filter(thinned);

    result.displayPoints.reserve(thinned.size());
    for (const pcl::PointXYZ& p : thinned)
        result.displayPoints.push_back(shifted(Eigen::Vector3f(p.x, p.y, p.z), offset));
    result.allPoints.reserve(kept.size());
    for (const Eigen::Vector3f& p : kept)
        result.allPoints.push_back(shifted(p, offset));
    // thinningMs also covers the rotation and both copies into canvas points.
    result.thinningMs = millisecondsSince(clock);
    result.status = SliceProjectionStatus::Ok;
    return result;
}

} // namespace draw2d
