// Plane and cylinder segmentation: finite working cloud, voxel pre-step, point normals, and one
// extraction loop around a normal-weighted RANSAC whose hypotheses are scored on a sample from every
// core and which ends by the standard confidence bound: our own plane model, the point-cloud
// library's cylinder model.
//
// This is one of the few files that include the point-cloud library (compiling it is slow); the
// records it fills are plain values (SegmentationResults.h).
#include "analysis/Segmentation.h"

#include "analysis/CylinderMantle.h"
#include "analysis/PclCloudFilters.h"
#include "common/ParallelChunks.h"

#include <pcl/features/normal_3d.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/sac_model_cylinder.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <random>

namespace {

using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;
using Normals = pcl::PointCloud<pcl::Normal>;
using Clock = std::chrono::steady_clock;

// Probability with which RANSAC has drawn a sample of inliers when it ends early.
constexpr double kProbability = 0.99;

// Clouds above this many points are voxel-downsampled before their normals are estimated.
constexpr std::size_t kDownsampleAbove = 50000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool keepGoing(const SegmentationProgress& progress, double fraction) {
    return !progress || progress(fraction);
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
    // Counted only as far as the threshold: the whole count would be one more pass over every point.
    std::size_t finite = 0;
    for (auto p = source->points.begin(); p != source->points.end() && finite <= kDownsampleAbove; ++p)
        finite += isFinitePoint(*p);
    if (leaf > 0.0f && finite > kDownsampleAbove) {
        // The cleaning filter's voxel grid; it gives non-finite points no voxel.
        std::uint64_t before = 0, after = 0;
        return analysis::voxelDownsample(*source, leaf, before, after);
    }
    return finitePoints(source);
}

// Exact k-nearest-neighbour search over a cloud's points on a grid of cubic cells hashed by their
// index triple. The working clouds are surfaces sampled about evenly, so a cell about as wide as the
// distance to the k-th neighbour holds a handful of points and most searches end after the cell of
// the point and the 26 around it. Queries may run from many threads at once.
class GridNeighbours {
public:
    GridNeighbours(const SegmentationCloudPtr& cloud, int k) : shared_(cloud), cloud_(*cloud) {
        const std::size_t count = cloud_.size();
        if (count == 0) return;
        Eigen::Vector3f low(cloud_.points[0].x, cloud_.points[0].y, cloud_.points[0].z), high = low;
        for (const auto& p : cloud_.points) {
            low = low.cwiseMin(Eigen::Vector3f(p.x, p.y, p.z));
            high = high.cwiseMax(Eigen::Vector3f(p.x, p.y, p.z));
        }
        origin_ = low;
        const Eigen::Vector3f extent = high - low;
        // A first cell from the points per volume, then the cell of the median k-th neighbour
        // distance of a sample of points, searched on the first grid.
        const float volume =
            std::max(extent.x(), 1e-3f) * std::max(extent.y(), 1e-3f) * std::max(extent.z(), 1e-3f);
        build(std::cbrt(volume / static_cast<float>(count)) * 2.0f, extent);
        const std::size_t samples = std::min<std::size_t>(count, 256);
        std::vector<float> distances(samples);
        morvane::forEachChunk(0, samples, 16, [&](std::size_t begin, std::size_t end) {
            pcl::Indices found;
            std::vector<float> squared;
            for (std::size_t s = begin; s < end; ++s) {
                nearest(s * count / samples, k, found, squared);
                distances[s] = squared.empty() ? 0.0f : std::sqrt(squared.back());
            }
        });
        std::nth_element(distances.begin(), distances.begin() + samples / 2, distances.end());
        const float kth = distances[samples / 2];
        if (kth > 0.0f && std::isfinite(kth)) build(kth, extent);
    }

    // The k nearest points of cloud point i (itself included), nearest first, with their squared
    // distances; fewer when the cloud has fewer points.
    void nearest(std::size_t i, int k, pcl::Indices& indices, std::vector<float>& squared) const {
        indices.clear();
        squared.clear();
        if (k <= 0 || order_.empty()) return;
        const auto& q = cloud_.points[i];
        const Eigen::Vector3f local = (Eigen::Vector3f(q.x, q.y, q.z) - origin_) / cell_;
        const int c[3] = {static_cast<int>(std::floor(local.x())), static_cast<int>(std::floor(local.y())),
                          static_cast<int>(std::floor(local.z()))};
        // How far the point lies inside its cell: the searched block reaches at least this much
        // further than R cells.
        float inside = cell_;
        for (int a = 0; a < 3; ++a) {
            const float f = local[a] - static_cast<float>(c[a]);
            inside = std::min(inside, std::min(f, 1.0f - f) * cell_);
        }
        inside = std::max(inside, 0.0f);
        const std::size_t want = static_cast<std::size_t>(k);
        for (int ring = 0; ring <= kMaxRing; ++ring) {
            for (int dz = -ring; dz <= ring; ++dz)
                for (int dy = -ring; dy <= ring; ++dy)
                    for (int dx = -ring; dx <= ring; ++dx) {
                        if (std::max(std::abs(dx), std::max(std::abs(dy), std::abs(dz))) != ring) continue;
                        const std::uint32_t* range = find(c[0] + dx, c[1] + dy, c[2] + dz);
                        if (!range) continue;
                        for (std::uint32_t j = range[0]; j < range[1]; ++j) {
                            const float* p = &xyz_[3 * static_cast<std::size_t>(j)];
                            const float ex = p[0] - q.x, ey = p[1] - q.y, ez = p[2] - q.z;
                            const float d = ex * ex + ey * ey + ez * ez;
                            if (squared.size() == want && !(d < squared.back())) continue;
                            // Insert in order (ties: the earlier point first).
                            std::size_t at = squared.size();
                            if (at == want) {
                                squared.pop_back();
                                indices.pop_back();
                                --at;
                            }
                            squared.push_back(d);
                            indices.push_back(static_cast<int>(order_[j]));
                            while (at > 0 && (squared[at - 1] > d ||
                                              (squared[at - 1] == d && indices[at - 1] > indices[at]))) {
                                std::swap(squared[at - 1], squared[at]);
                                std::swap(indices[at - 1], indices[at]);
                                --at;
                            }
                        }
                    }
            const float reach = static_cast<float>(ring) * cell_ + inside;
            if (squared.size() == want && squared.back() <= reach * reach) return;
        }
        // A point far from its neighbours (a stray point, or a cloud with fewer than k points): the
        // k-d tree, built once on first need.
        std::call_once(treeBuilt_, [this] {
            tree_ = std::make_unique<pcl::KdTreeFLANN<pcl::PointXYZRGB>>(true);
            tree_->setInputCloud(shared_);
        });
        tree_->nearestKSearch(q, k, indices, squared);
    }

private:
    static constexpr int kBits = 21;   // cell index bits per axis
    static constexpr int kMaxRing = 3; // rings searched on the grid before the k-d tree takes over

    static std::uint64_t keyOf(int x, int y, int z) {
        return static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(y) << kBits) |
               (static_cast<std::uint64_t>(z) << (2 * kBits));
    }

    void build(float cell, const Eigen::Vector3f& extent) {
        const float widest = extent.maxCoeff();
        const float limit = static_cast<float>((1 << kBits) - 2);
        cell_ = std::max(cell, widest / limit);
        if (!(cell_ > 0.0f) || !std::isfinite(cell_)) cell_ = 1.0f;
        const std::size_t count = cloud_.size();
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(count);
        morvane::forEachChunk(0, count, 65536, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto& p = cloud_.points[i];
                const Eigen::Vector3f local = (Eigen::Vector3f(p.x, p.y, p.z) - origin_) / cell_;
                keyed[i] = {keyOf(static_cast<int>(std::floor(local.x())),
                                  static_cast<int>(std::floor(local.y())),
                                  static_cast<int>(std::floor(local.z()))),
                            static_cast<std::uint32_t>(i)};
            }
        });
        std::sort(keyed.begin(), keyed.end());
        order_.resize(count);
        xyz_.resize(3 * count);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> cells; // key, first point
        for (std::size_t j = 0; j < count; ++j) {
            order_[j] = keyed[j].second;
            const auto& p = cloud_.points[keyed[j].second];
            xyz_[3 * j] = p.x, xyz_[3 * j + 1] = p.y, xyz_[3 * j + 2] = p.z;
            if (j == 0 || keyed[j].first != keyed[j - 1].first)
                cells.emplace_back(keyed[j].first, static_cast<std::uint32_t>(j));
        }
        std::size_t slots = 1;
        while (slots < 2 * cells.size())
            slots <<= 1;
        mask_ = slots - 1;
        slotKey_.assign(slots, kEmpty);
        slotRange_.assign(2 * slots, 0);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            std::size_t slot = hash(cells[c].first) & mask_;
            while (slotKey_[slot] != kEmpty)
                slot = (slot + 1) & mask_;
            slotKey_[slot] = cells[c].first;
            slotRange_[2 * slot] = cells[c].second;
            slotRange_[2 * slot + 1] =
                c + 1 < cells.size() ? cells[c + 1].second : static_cast<std::uint32_t>(count);
        }
    }

    static std::size_t hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    // The [first, end) positions of a cell's points, or null for an empty cell or one off the grid.
    const std::uint32_t* find(int x, int y, int z) const {
        const int limit = 1 << kBits;
        if (x < 0 || y < 0 || z < 0 || x >= limit || y >= limit || z >= limit) return nullptr;
        const std::uint64_t key = keyOf(x, y, z);
        for (std::size_t slot = hash(key) & mask_;; slot = (slot + 1) & mask_) {
            if (slotKey_[slot] == key) return &slotRange_[2 * slot];
            if (slotKey_[slot] == kEmpty) return nullptr;
        }
    }

    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    SegmentationCloudPtr shared_;
    const Cloud& cloud_;
    Eigen::Vector3f origin_ = Eigen::Vector3f::Zero();
    float cell_ = 1.0f;
    mutable std::once_flag treeBuilt_;
    mutable std::unique_ptr<pcl::KdTreeFLANN<pcl::PointXYZRGB>> tree_;
    std::vector<std::uint32_t> order_; // cloud index of each point in cell order
    std::vector<float> xyz_;           // the points in cell order
    std::size_t mask_ = 0;
    std::vector<std::uint64_t> slotKey_;
    std::vector<std::uint32_t> slotRange_;
};

// One normal per working point from its k nearest neighbours (exact, nearest first) with its
// curvature, as the point-cloud library's normal estimation computes them (the neighbourhood's
// least-squares plane), oriented towards the origin; NaN where it has none. The grid is searched from
// every core, each writing the normals of its own points, so the normals equal a single-threaded run's.
Normals::Ptr estimateNormals(const SegmentationCloudPtr& cloud, int k) {
    const GridNeighbours grid(cloud, k);
    auto normals = pcl::make_shared<Normals>();
    normals->resize(cloud->size());
    normals->width = static_cast<std::uint32_t>(cloud->size());
    normals->height = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    morvane::forEachBlock(0, cloud->size(), 4096, [&](std::size_t begin, std::size_t end) {
        pcl::Indices neighbours;
        std::vector<float> distances;
        for (std::size_t i = begin; i < end; ++i) {
            const pcl::PointXYZRGB& point = cloud->points[i];
            pcl::Normal& normal = normals->points[i];
            float nx = nan, ny = nan, nz = nan, curvature = nan;
            Eigen::Vector4f plane;
            grid.nearest(i, k, neighbours, distances);
            if (!neighbours.empty() && pcl::computePointNormal(*cloud, neighbours, plane, curvature)) {
                nx = plane[0], ny = plane[1], nz = plane[2];
                pcl::flipNormalTowardsViewpoint(point, 0.0f, 0.0f, 0.0f, nx, ny, nz);
            } else {
                curvature = nan;
            }
            normal.normal_x = nx, normal.normal_y = ny, normal.normal_z = nz, normal.curvature = curvature;
        }
    });
    normals->is_dense = false;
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

// The normal-weighted plane model on the working cloud: the distance of point i to plane (n, d) is
// |w_i · angle(n_i, n) + (1 − w_i) · |n·p_i + d||, the angle folded into [0, π/2], the weight
// w_i = normalDistanceWeight × (1 − curvature_i); a point is an inlier below the threshold. A point
// whose normal is not finite is never an inlier.
class NormalPlaneModel {
public:
    NormalPlaneModel(const Cloud& cloud, const Normals& normals, float threshold, float normalWeight)
        : threshold_(threshold) {
        const std::size_t count = cloud.size();
        xyz_.resize(3 * count);
        normal_.resize(3 * count);
        weight_.resize(count);
        morvane::forEachChunk(0, count, 65536, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto& p = cloud.points[i];
                const auto& n = normals.points[i];
                float* xyz = &xyz_[3 * i];
                float* nrm = &normal_[3 * i];
                xyz[0] = p.x, xyz[1] = p.y, xyz[2] = p.z;
                nrm[0] = n.normal_x, nrm[1] = n.normal_y, nrm[2] = n.normal_z;
                weight_[i] = normalWeight * (1.0f - n.curvature);
            }
        });
    }

    bool isInlier(std::size_t i, const std::array<float, 4>& plane) const {
        const float* p = &xyz_[3 * i];
        const float euclid = std::fabs(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]);
        const float w = weight_[i];
        const float rest = (1.0f - w) * euclid;
        if (rest >= threshold_) return false; // the angle term only adds
        const float* n = &normal_[3 * i];
        const float cosine = std::fabs(plane[0] * n[0] + plane[1] * n[1] + plane[2] * n[2]);
        const float angle = std::acos(std::min(cosine, 1.0f));
        return std::fabs(w * angle + rest) < threshold_;
    }

    const float* point(std::size_t i) const { return &xyz_[3 * i]; }

private:
    float threshold_;
    std::vector<float> xyz_, normal_, weight_;
};

// Mean and covariance of the indexed points of the model (at least one), summed in double about the
// first point so that large coordinates keep their precision.
struct PointSpread {
    Eigen::Vector3d mean;
    Eigen::Matrix3d covariance;
};

PointSpread spreadOf(const NormalPlaneModel& model, const std::vector<int>& indices) {
    const float* origin = model.point(static_cast<std::size_t>(indices.front()));
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Matrix3d products = Eigen::Matrix3d::Zero();
    for (int i : indices) {
        const float* p = model.point(static_cast<std::size_t>(i));
        const Eigen::Vector3d q(double(p[0]) - origin[0], double(p[1]) - origin[1], double(p[2]) - origin[2]);
        sum += q;
        products += q * q.transpose();
    }
    const double n = static_cast<double>(indices.size());
    const Eigen::Vector3d mean = sum / n;
    return {mean + Eigen::Vector3d(origin[0], origin[1], origin[2]), products / n - mean * mean.transpose()};
}

// Whether the indexed points spread across their main direction by more than `width` (the standard
// deviation along the middle axis of their covariance). Points that do not are a line, such as the
// band of points along the edge where two surfaces meet: every plane through that line holds them
// within `width`, so a plane fitted to them has no orientation of its own about the line.
bool spreadsAcross(const NormalPlaneModel& model, const std::vector<int>& indices, float width) {
    if (indices.size() < 3) return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(spreadOf(model, indices).covariance,
                                                                Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return false;
    const double middle = solver.eigenvalues()[1]; // ascending
    return middle > double(width) * double(width);
}

// The RANSAC search both runs share, on every core. Hypotheses are drawn one after another from one
// seeded generator and scored in batches, in parallel, on a fixed random sample of at most
// kScoreSample candidates (a model's share of the sample estimates its share of the candidates).
// The search ends by the standard bound, once the best share w makes (1 − w^s)^iterations fall below
// 1 − probability for a sample of s points, or after maxIterations hypotheses. Batches are judged in
// hypothesis order, so the result does not depend on the thread count. A draw that gives no model
// (a degenerate sample, a radius out of its limits) is no iteration; after ten times maxIterations
// of them the search gives up.
class SampledRansac {
public:
    SampledRansac(int maxIterations, double probability)
        : maxIterations_(std::max(1, maxIterations)), probability_(probability), rng_(kSeed) {}

    // The candidates to score hypotheses on: themselves when few, else kScoreSample of them drawn at
    // random (valid until the next call).
    const std::vector<int>& scoreSample(const std::vector<int>& candidates) {
        if (candidates.size() <= kScoreSample) return candidates;
        sample_.resize(kScoreSample);
        std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
        for (int& i : sample_)
            i = candidates[pick(rng_)];
        return sample_;
    }

    // The best hypothesis and its score (0 when no hypothesis scored). draw(generator, hypothesis)
    // fills a hypothesis from `samplePoints` random points, false when they give none;
    // score(hypothesis) counts its inliers among the `sampleSize` points of the score sample and
    // must be safe to call from several threads at once.
    template <typename Hypothesis, typename Draw, typename Score>
    std::size_t search(std::size_t sampleSize, int samplePoints, Draw draw, Score score, Hypothesis& best) {
        std::size_t bestCount = 0;
        int iterations = 0;
        std::size_t skipped = 0;
        const std::size_t maxSkipped = 10 * static_cast<std::size_t>(maxIterations_);
        double needed = static_cast<double>(maxIterations_);
        std::vector<Hypothesis> hypotheses;
        std::vector<std::size_t> scores;
        Hypothesis hypothesis{};
        while (iterations < maxIterations_ && iterations < needed && skipped < maxSkipped) {
            const auto batch = static_cast<std::size_t>(std::min(kBatch, maxIterations_ - iterations));
            hypotheses.clear();
            while (hypotheses.size() < batch && skipped < maxSkipped) {
                if (draw(rng_, hypothesis))
                    hypotheses.push_back(hypothesis);
                else
                    ++skipped;
            }
            scores.assign(hypotheses.size(), 0);
            morvane::forEachBlock(0, hypotheses.size(), 4, [&](std::size_t begin, std::size_t end) {
                for (std::size_t h = begin; h < end; ++h)
                    scores[h] = score(hypotheses[h]);
            });
            for (std::size_t h = 0; h < hypotheses.size() && iterations < needed; ++h) {
                ++iterations;
                if (scores[h] <= bestCount) continue;
                bestCount = scores[h];
                best = hypotheses[h];
                needed = iterationsNeeded(static_cast<double>(bestCount) / static_cast<double>(sampleSize),
                                          samplePoints);
            }
        }
        return bestCount;
    }

private:
    static constexpr unsigned kSeed = 12345;
    static constexpr std::size_t kScoreSample = 32768;
    static constexpr int kBatch = 128;

    // Iterations after which a sample of inliers was drawn with the run's probability.
    double iterationsNeeded(double share, int samplePoints) const {
        const double eps = std::numeric_limits<double>::epsilon();
        const double miss = std::clamp(1.0 - std::pow(share, samplePoints), eps, 1.0 - eps);
        return std::log(1.0 - probability_) / std::log(miss);
    }

    int maxIterations_;
    double probability_;
    std::mt19937 rng_;
    std::vector<int> sample_;
};

// RANSAC of the plane model over a list of working-point indices (SampledRansac). Hypotheses are
// planes through three distinct random candidates. The best plane is taken to all candidates,
// refined by a least-squares fit to its inliers, and its inliers are selected again with the refined
// plane (in candidate order).
class PlaneRansac {
public:
    PlaneRansac(const NormalPlaneModel& model, int maxIterations, double probability)
        : model_(model), search_(maxIterations, probability) {}

    // False when no hypothesis had an inlier; otherwise `plane` is the refined (a, b, c, d) with a
    // unit normal and `inliers` its inliers among `candidates`, in their order.
    bool fit(const std::vector<int>& candidates, std::array<float, 4>& plane, std::vector<int>& inliers) {
        inliers.clear();
        const std::size_t count = candidates.size();
        if (count < 3) return false;
        const std::vector<int>& sample = search_.scoreSample(candidates);
        std::uniform_int_distribution<std::size_t> pick(0, count - 1);
        std::array<float, 4> best{};
        const std::size_t bestCount = search_.search(
            sample.size(), 3,
            [&](std::mt19937& rng, std::array<float, 4>& hypothesis) {
                return drawPlane(candidates, pick, rng, hypothesis);
            },
            [&](const std::array<float, 4>& hypothesis) {
                std::size_t inside = 0;
                for (int i : sample)
                    inside += model_.isInlier(static_cast<std::size_t>(i), hypothesis) ? 1 : 0;
                return inside;
            },
            best);
        if (bestCount == 0) return false;
        select(candidates, best, inliers);
        if (inliers.size() >= 3) {
            plane = refine(inliers, best);
            select(candidates, plane, inliers);
        } else {
            plane = best;
        }
        return !inliers.empty();
    }

private:
    // A plane through three distinct random candidates; false when 16 draws were all (nearly)
    // collinear.
    bool drawPlane(const std::vector<int>& candidates, std::uniform_int_distribution<std::size_t>& pick,
                   std::mt19937& rng, std::array<float, 4>& plane) const {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::size_t i0 = pick(rng), i1 = pick(rng), i2 = pick(rng);
            if (i0 == i1 || i1 == i2 || i0 == i2) continue;
            const float* p0 = model_.point(static_cast<std::size_t>(candidates[i0]));
            const float* p1 = model_.point(static_cast<std::size_t>(candidates[i1]));
            const float* p2 = model_.point(static_cast<std::size_t>(candidates[i2]));
            const Eigen::Vector3f u(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
            const Eigen::Vector3f v(p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]);
            Eigen::Vector3f n = u.cross(v);
            const float length = n.norm();
            if (!(length > 1e-12f * std::max(1.0f, u.squaredNorm() + v.squaredNorm()))) continue;
            n /= length;
            plane = {n.x(), n.y(), n.z(), -(n.x() * p0[0] + n.y() * p0[1] + n.z() * p0[2])};
            return true;
        }
        return false;
    }

    // The inliers of `plane` among the candidates, in candidate order: marked from every core, then
    // gathered in one pass.
    void select(const std::vector<int>& candidates, const std::array<float, 4>& plane,
                std::vector<int>& inliers) {
        const std::size_t count = candidates.size();
        marks_.resize(count);
        morvane::forEachBlock(0, count, 16384, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k)
                marks_[k] = model_.isInlier(static_cast<std::size_t>(candidates[k]), plane) ? 1 : 0;
        });
        inliers.clear();
        for (std::size_t k = 0; k < count; ++k)
            if (marks_[k]) inliers.push_back(candidates[k]);
    }

    // Least-squares plane of the inliers: through their mean, normal along the smallest axis of
    // their covariance.
    std::array<float, 4> refine(const std::vector<int>& inliers, const std::array<float, 4>& fallback) const {
        const PointSpread spread = spreadOf(model_, inliers);
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(spread.covariance);
        if (solver.info() != Eigen::Success) return fallback;
        Eigen::Vector3d normal = solver.eigenvectors().col(0);
        if (!normal.allFinite() || normal.norm() == 0.0) return fallback;
        normal.normalize();
        return {static_cast<float>(normal.x()), static_cast<float>(normal.y()),
                static_cast<float>(normal.z()), static_cast<float>(-normal.dot(spread.mean))};
    }

    const NormalPlaneModel& model_;
    SampledRansac search_;
    std::vector<char> marks_;
};

// RANSAC of the point-cloud library's normal-weighted cylinder model (its cylinder through two points
// and their normals, its radius limits, its distance and its refinement) over a list of working-point
// indices, driven by SampledRansac. The best cylinder is taken to all candidates, refined by the
// model's least-squares optimisation over its inliers, and its inliers are selected again with the
// refined cylinder.
class CylinderRansac {
public:
    CylinderRansac(const SegmentationCloudPtr& cloud, const Normals::Ptr& normals,
                   const CylinderSegmentParams& params, double probability)
        : cloud_(cloud), normals_(normals), params_(params), search_(params.maxIterations, probability) {}

    // False when no hypothesis had an inlier; otherwise the seven coefficients (axis point, axis
    // direction, radius) and the inliers among `candidates`.
    bool fit(const std::vector<int>& candidates, std::vector<int>& inliers,
             std::vector<float>& coefficients) {
        inliers.clear();
        coefficients.clear();
        if (candidates.size() < 2) return false;
        const std::vector<int>& sample = search_.scoreSample(candidates);
        Model all(cloud_, candidates);
        Model scored(cloud_, sample);
        for (Model* model : {&all, &scored}) {
            model->setInputNormals(normals_);
            model->setNormalDistanceWeight(params_.normalDistanceWeight);
            model->setRadiusLimits(params_.minRadius, params_.maxRadius);
        }
        const double threshold = params_.distanceThreshold;
        std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
        pcl::Indices pair(2);
        Eigen::VectorXf best;
        const std::size_t bestCount = search_.search(
            sample.size(), 2,
            [&](std::mt19937& rng, Eigen::VectorXf& hypothesis) {
                const std::size_t i0 = pick(rng), i1 = pick(rng);
                if (i0 == i1) return false;
                pair[0] = candidates[i0], pair[1] = candidates[i1];
                return all.computeModelCoefficients(pair, hypothesis);
            },
            [&](const Eigen::VectorXf& hypothesis) {
                return scored.countWithinDistance(hypothesis, threshold);
            },
            best);
        if (bestCount == 0) return false;
        all.selectWithinDistance(best, threshold, inliers);
        Eigen::VectorXf refined;
        all.optimizeModelCoefficients(inliers, best, refined);
        all.selectWithinDistance(refined, threshold, inliers);
        coefficients.assign(refined.data(), refined.data() + refined.size());
        return coefficients.size() >= 7;
    }

private:
    using Model = pcl::SampleConsensusModelCylinder<pcl::PointXYZRGB, pcl::Normal>;

    SegmentationCloudPtr cloud_;
    Normals::Ptr normals_;
    const CylinderSegmentParams& params_;
    SampledRansac search_;
};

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

// What the extraction loop does with a model that has enough inliers.
enum class Verdict {
    Keep,     // it becomes segment n
    SetAside, // no segment: its inliers leave the search, which goes on, and come back at its end
    Stop      // no segment, and the search ends
};

// The extraction loop both runs share. While the limit allows (n below `limit`, or `limit` ≤ 0) and
// at least `minimum` candidates are left: `fit` proposes a model over the candidates (its inliers,
// working-cloud indices, and coefficients); a model with fewer than `minimum` inliers ends the
// search; otherwise `judge(n, inliers, coefficients)` records it as segment n (Keep) or not. A kept
// model's inliers leave the candidates with extract-all (the others keep their order); without it the
// search ends there. The inliers of models set aside leave the search too, and return when it ends,
// so `candidates` (in index order) is left with every point no segment took, in index order.
// `stop()` is asked before each model; false is returned when it asked to stop.
template <typename Stop, typename Fit, typename Judge>
bool extractSegments(std::vector<int>& candidates, std::size_t minimum, std::int32_t limit, bool extractAll,
                     std::int32_t& n, std::vector<char>& mask, Stop stop, Fit fit, Judge judge) {
    std::vector<int> inliers;
    std::vector<float> coefficients;
    std::vector<int> setAside;
    bool stopped = false;
    while ((limit <= 0 || n < limit) && candidates.size() >= minimum) {
        if (stop()) {
            stopped = true;
            break;
        }
        inliers.clear();
        coefficients.clear();
        if (!fit(candidates, inliers, coefficients) || inliers.size() < minimum) break;
        const Verdict verdict = judge(n, inliers, coefficients);
        if (verdict == Verdict::Stop) break;
        if (verdict == Verdict::Keep) {
            ++n;
            if (!extractAll) break;
        } else {
            setAside.insert(setAside.end(), inliers.begin(), inliers.end());
        }
        removeInliers(candidates, inliers, mask);
    }
    std::sort(setAside.begin(), setAside.end());
    const auto searched = static_cast<std::ptrdiff_t>(candidates.size());
    candidates.insert(candidates.end(), setAside.begin(), setAside.end());
    std::inplace_merge(candidates.begin(), candidates.begin() + searched, candidates.end());
    return !stopped;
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
    const NormalPlaneModel model(*working, *normals, params.distanceThreshold, params.normalDistanceWeight);
    PlaneRansac ransac(model, params.maxIterations, kProbability);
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
    const auto fit = [&ransac](const std::vector<int>& candidates, std::vector<int>& inliers,
                               std::vector<float>& coefficients) {
        std::array<float, 4> plane{};
        if (!ransac.fit(candidates, plane, inliers)) return false;
        coefficients.assign(plane.begin(), plane.end());
        return true;
    };
    std::int32_t n = 0;
    // A line of points is no plane: the band along an edge where two surfaces meet (whose points'
    // normals lie between the surfaces', so it forms an orientation group of its own) holds enough
    // points for a plane but gives it an arbitrary tilt about the edge, which would meet the real
    // planes in false ridges. Its points are set aside (they stay unsegmented) and the search goes on.
    const auto keep = [&](std::int32_t id, const std::vector<int>& inliers, const std::vector<float>& v) {
        if (!spreadsAcross(model, inliers, params.distanceThreshold)) return Verdict::SetAside;
        PlaneSegment plane;
        plane.id = id;
        plane.inliers = toInt32(inliers);
        plane.a = v[0], plane.b = v[1], plane.c = v[2], plane.d = v[3];
        plane.centroid = centroidOf(*working, inliers);
        const auto& ct = plane.centroid;
        if (plane.a * (ct[0] - middle[0]) + plane.b * (ct[1] - middle[1]) + plane.c * (ct[2] - middle[2]) <
            0.0f) {
            plane.a = -plane.a, plane.b = -plane.b, plane.c = -plane.c, plane.d = -plane.d;
        }
        plane.name = planeSegmentName(id, plane.c);
        plane.color = segmentColor(palette, id);
        result.planes.push_back(std::move(plane));
        return Verdict::Keep;
    };
    std::vector<char> mask(count, 0);
    bool stopped = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<int>& group = groups[g];
        if (group.empty()) continue;
        // Groups left unsearched (the plane limit is used up, or the run was stopped) still count
        // as unsegmented points, so the grey remaining node shows every point no plane took.
        if (!stopped && (params.maxPlanes <= 0 || n < params.maxPlanes)) {
            const double fraction = 0.3 + 0.7 * (static_cast<double>(g) / static_cast<double>(groups.size()));
            stopped = !extractSegments(
                group, minimumSize(group.size(), params.minInlierRatio), params.maxPlanes, extractAll, n,
                mask, [&] { return !keepGoing(progress, fraction); }, fit, keep);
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

    CylinderRansac ransac(working, normals, params, kProbability);
    const std::vector<SegmentColor> palette =
        makeSegmentPalette(params.maxCylinders > 0 ? params.maxCylinders : 20);

    const auto fit = [&ransac](const std::vector<int>& candidates, std::vector<int>& inliers,
                               std::vector<float>& coefficients) {
        return ransac.fit(candidates, inliers, coefficients);
    };
    // A strip of a flat surface under a lying cylinder is no column: its points are set aside (they
    // leave the search and stay unsegmented), and the search gives up after a few such strips in a row.
    constexpr int kMaximumStrips = 3;
    int strips = 0;
    const auto keep = [&](std::int32_t id, const std::vector<int>& inliers, const std::vector<float>& v) {
        if (!pointsSurroundAxis(segmentPoints(working, toInt32(inliers)), {v[0], v[1], v[2]},
                                {v[3], v[4], v[5]})) {
            if (++strips > kMaximumStrips) return Verdict::Stop;
            return Verdict::SetAside;
        }
        strips = 0;
        CylinderSegment cylinder;
        cylinder.id = id;
        cylinder.inliers = toInt32(inliers);
        cylinder.axisPoint = {v[0], v[1], v[2]};
        const float length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
        if (length > 0.0f)
            cylinder.axisDirection = {v[3] / length, v[4] / length, v[5] / length};
        else
            cylinder.axisDirection = {0.0f, 0.0f, 1.0f};
        cylinder.radius = v[6];
        cylinder.centroid = centroidOf(*working, inliers);
        cylinder.name = cylinderSegmentName(id, cylinder.radius);
        cylinder.color = segmentColor(palette, id);
        result.cylinders.push_back(std::move(cylinder));
        return Verdict::Keep;
    };
    std::vector<char> mask(count, 0);
    std::int32_t n = 0;
    extractSegments(
        candidates, minimum, params.maxCylinders, extractAll, n, mask,
        [&] {
            return !keepGoing(progress, 0.3 + 0.7 * (1.0 - static_cast<double>(candidates.size()) / count));
        },
        fit, keep);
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
