#include "WallFit.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/ransac.h>
#include <pcl/sample_consensus/sac_model_plane.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <cmath>
#include <numeric>

namespace draw2d {

int nearestPointIndex(const CanvasPointList& points, double x, double y, double radius) {
    int best = -1;
    double limit = radius * radius; // compared squared: the same order, without a root per point
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = double(points[i].x()) - x, dy = double(points[i].y()) - y;
        const double d = dx * dx + dy * dy;
        if (d < limit) {
            limit = d;
            best = int(i);
        }
    }
    return best;
}

namespace {

double cross(const Eigen::Vector2d& o, const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Indices of the x/y convex hull (monotone chain), collinear points left out.
std::vector<int> hullIndices(const CanvasPointList& points) {
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    auto xy = [&](int i) { return Eigen::Vector2d(points[i].x(), points[i].y()); };
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return points[a].x() < points[b].x() ||
               (points[a].x() == points[b].x() && points[a].y() < points[b].y());
    });
    if (order.size() < 3) return order;
    std::vector<int> hull(2 * order.size());
    std::size_t k = 0;
    for (int i : order) {
        while (k >= 2 && cross(xy(hull[k - 2]), xy(hull[k - 1]), xy(i)) <= 0)
            --k;
        hull[k++] = i;
    }
    for (std::size_t j = order.size() - 1, lower = k + 1; j-- > 0;) {
        const int i = order[j];
        while (k >= lower && cross(xy(hull[k - 2]), xy(hull[k - 1]), xy(i)) <= 0)
            --k;
        hull[k++] = i;
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

double squaredDistance(const CanvasPoint& a, const CanvasPoint& b, bool in3D) {
    const double dx = double(a.x()) - b.x(), dy = double(a.y()) - b.y(),
                 dz = in3D ? double(a.z()) - b.z() : 0.0;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

std::pair<int, int> farthestPair(const CanvasPointList& points, bool in3D) {
    if (points.size() < 2) return {0, 0};
    const std::vector<int> hull = hullIndices(points);
    // The farthest pair in plan is a pair of hull vertices; the hull of a wall piece has few vertices,
    // so all pairs of them is cheap. The earliest pair in index order wins ties.
    std::vector<int> candidates = hull;
    std::sort(candidates.begin(), candidates.end());
    double best = -1.0;
    std::pair<int, int> pair{candidates.front(), candidates.front()};
    auto consider = [&](int a, int b) {
        const std::pair<int, int> ordered{std::min(a, b), std::max(a, b)};
        const double d = squaredDistance(points[std::size_t(a)], points[std::size_t(b)], in3D);
        if (d > best || (d == best && ordered < pair)) {
            best = d;
            pair = ordered;
        }
    };
    for (std::size_t i = 0; i < candidates.size(); ++i)
        for (std::size_t j = i + 1; j < candidates.size(); ++j)
            consider(candidates[i], candidates[j]);
    if (!in3D) return pair;

    // In 3D the pair need not lie on the plan's hull. A point can only be part of a pair longer than
    // the best so far when its bound is: its farthest distance in plan (to a hull vertex) and its
    // farthest height difference together. Points are tried by falling bound, and the search stops
    // as soon as the bound cannot beat the best pair found.
    const auto [lo, hi] =
        std::minmax_element(points.begin(), points.end(),
                            [](const CanvasPoint& a, const CanvasPoint& b) { return a.z() < b.z(); });
    const double zMin = lo->z(), zMax = hi->z();
    consider(int(lo - points.begin()), int(hi - points.begin()));
    std::vector<std::pair<double, int>> bounds;
    for (std::size_t i = 0; i < points.size(); ++i) {
        double plan = 0.0;
        for (int h : hull)
            plan = std::max(plan, squaredDistance(points[i], points[std::size_t(h)], false));
        const double dz = std::max(double(points[i].z()) - zMin, zMax - double(points[i].z()));
        // A hair of slack, so rounding never drops the point that holds the answer.
        const double bound = (plan + dz * dz) * (1.0 + 1e-9) + 1e-12;
        if (bound >= best) bounds.push_back({bound, int(i)});
    }
    std::sort(bounds.begin(), bounds.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < bounds.size() && bounds[i].first >= best; ++i)
        for (std::size_t j = i + 1; j < bounds.size() && bounds[j].first >= best; ++j)
            consider(bounds[i].second, bounds[j].second);
    return pair;
}

namespace {

// Union-find over cell indices, with path halving.
struct DisjointSets {
    std::vector<std::uint32_t> parent;
    explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    std::uint32_t find(std::uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void unite(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

using Cell = std::array<std::int64_t, 3>;

} // namespace

std::vector<std::vector<int>> euclideanClusters(const CanvasPointList& points, float tolerance,
                                                std::size_t minSize) {
    std::vector<std::vector<int>> clusters;
    if (points.empty() || !(tolerance > 0.0f) || !std::isfinite(tolerance)) return clusters;
    // Cells small enough that any two points of one cell are within the tolerance: a cell is connected
    // in itself, and only pairs of nearby cells need a look at their points.
    const double tol = double(tolerance), cellSize = tol / std::sqrt(3.0) * (1.0 - 1e-9);
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::max());
    Eigen::Vector3d hi = Eigen::Vector3d::Constant(std::numeric_limits<double>::lowest());
    for (const CanvasPoint& p : points)
        if (p.allFinite()) {
            lo = lo.cwiseMin(p.cast<double>());
            hi = hi.cwiseMax(p.cast<double>());
        }
    // An extent of more than 2^40 cells is no slice: no pieces rather than indices out of range.
    if (lo.x() <= hi.x() && (hi - lo).maxCoeff() / cellSize > 1099511627776.0) return clusters;
    std::vector<std::pair<Cell, int>> byCell;
    byCell.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].allFinite()) continue;
        const Eigen::Vector3d q = (points[i].cast<double>() - lo) / cellSize;
        byCell.push_back({Cell{std::int64_t(q.x()), std::int64_t(q.y()), std::int64_t(q.z())}, int(i)});
    }
    std::sort(byCell.begin(), byCell.end());
    // Cells as runs of byCell.
    std::vector<Cell> cells;
    std::vector<std::size_t> cellStart;
    for (std::size_t k = 0; k < byCell.size(); ++k)
        if (k == 0 || byCell[k].first != byCell[k - 1].first) {
            cells.push_back(byCell[k].first);
            cellStart.push_back(k);
        }
    cellStart.push_back(byCell.size());

    DisjointSets sets(cells.size());
    const double tol2 = tol * tol;
    auto touching = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = cellStart[a]; i < cellStart[a + 1]; ++i) {
            const CanvasPoint& p = points[std::size_t(byCell[i].second)];
            for (std::size_t j = cellStart[b]; j < cellStart[b + 1]; ++j)
                if ((p - points[std::size_t(byCell[j].second)]).cast<double>().squaredNorm() <= tol2)
                    return true;
        }
        return false;
    };
    // Two cells further apart than two cells along an axis hold no pair within the tolerance; each
    // pair of nearby cells is looked at once, from the lower one.
    constexpr int Reach = 2;
    for (std::size_t a = 0; a < cells.size(); ++a)
        for (int dx = 0; dx <= Reach; ++dx)
            for (int dy = -Reach; dy <= Reach; ++dy)
                for (int dz = -Reach; dz <= Reach; ++dz) {
                    if (dx == 0 && (dy < 0 || (dy == 0 && dz <= 0))) continue;
                    // The least distance between points of the two cells.
                    const double gx = std::max(std::abs(dx) - 1, 0), gy = std::max(std::abs(dy) - 1, 0),
                                 gz = std::max(std::abs(dz) - 1, 0);
                    if ((gx * gx + gy * gy + gz * gz) * cellSize * cellSize > tol2) continue;
                    const Cell target{cells[a][0] + dx, cells[a][1] + dy, cells[a][2] + dz};
                    const auto it = std::lower_bound(cells.begin(), cells.end(), target);
                    if (it == cells.end() || *it != target) continue;
                    const std::size_t b = std::size_t(it - cells.begin());
                    if (sets.find(std::uint32_t(a)) == sets.find(std::uint32_t(b))) continue;
                    if (touching(a, b)) sets.unite(std::uint32_t(a), std::uint32_t(b));
                }

    // Clusters by their root, each with its point indices ascending; the largest first (the earliest
    // first point on ties), those below the minimum size left out.
    std::vector<int> clusterOfRoot(cells.size(), -1);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::uint32_t root = sets.find(std::uint32_t(c));
        if (clusterOfRoot[root] < 0) {
            clusterOfRoot[root] = int(clusters.size());
            clusters.emplace_back();
        }
        std::vector<int>& cluster = clusters[std::size_t(clusterOfRoot[root])];
        for (std::size_t k = cellStart[c]; k < cellStart[c + 1]; ++k)
            cluster.push_back(byCell[k].second);
    }
    for (std::vector<int>& cluster : clusters)
        std::sort(cluster.begin(), cluster.end());
    clusters.erase(std::remove_if(clusters.begin(), clusters.end(),
                                  [&](const std::vector<int>& c) {
                                      return c.size() < std::max<std::size_t>(minSize, 1);
                                  }),
                   clusters.end());
    std::sort(clusters.begin(), clusters.end(), [](const std::vector<int>& a, const std::vector<int>& b) {
        return a.size() != b.size() ? a.size() > b.size() : a.front() < b.front();
    });
    return clusters;
}

WallFit fitWallAtPoint(const CanvasPointList& points, int index, bool farthestIn3D,
                       const WallFitParams& params) {
    WallFit fit;
    const int n = int(points.size());
    if (index < 0 || index >= n || n < 3) return fit;
    const CanvasPoint& clicked = points[std::size_t(index)];
    if (!clicked.allFinite()) return fit;

    // The clicked point's nearest points (3D), in no particular order.
    std::vector<std::pair<float, int>> byDistance(points.size());
    for (int i = 0; i < n; ++i) {
        const float d = (points[std::size_t(i)] - clicked).squaredNorm();
        byDistance[std::size_t(i)] = {std::isfinite(d) ? d : std::numeric_limits<float>::max(), i};
    }
    const std::size_t k = std::min<std::size_t>(points.size(), std::size_t(std::max(params.neighbours, 3)));
    std::nth_element(byDistance.begin(), byDistance.begin() + std::ptrdiff_t(k - 1), byDistance.end());
    pcl::PointCloud<pcl::PointXYZ>::Ptr neighbourhood(new pcl::PointCloud<pcl::PointXYZ>);
    for (std::size_t i = 0; i < k; ++i) {
        const CanvasPoint& p = points[std::size_t(byDistance[i].second)];
        neighbourhood->push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
    }

    pcl::SampleConsensusModelPlane<pcl::PointXYZ>::Ptr model(
        new pcl::SampleConsensusModelPlane<pcl::PointXYZ>(neighbourhood, false));
    pcl::RandomSampleConsensus<pcl::PointXYZ> ransac(model, params.ransacDistance);
    ransac.setMaxIterations(10000);
    if (!ransac.computeModel()) return fit;
    Eigen::VectorXf coefficients;
    ransac.getModelCoefficients(coefficients);
    if (coefficients.size() < 4) return fit;
    // Every plane through a narrow strip of points holds all of them; the first one RANSAC meets may
    // be turned a degree or two, which over a long wall leaves its far end out. A least-squares fit to
    // the inliers sets the plane along the strip.
    std::vector<int> neighbourInliers;
    ransac.getInliers(neighbourInliers);
    if (neighbourInliers.size() >= 3) {
        Eigen::VectorXf refined;
        model->optimizeModelCoefficients(neighbourInliers, coefficients, refined);
        if (refined.size() == 4 && refined.allFinite()) coefficients = refined;
    }
    float a = coefficients[0], b = coefficients[1], c = coefficients[2], d = coefficients[3];
    float length = std::sqrt(a * a + b * b + c * c);
    if (!(length > 1e-5f)) return fit;
    // A plane lying in the canvas is the slice itself (a thin slice holds its wall strips in the slice
    // plane as well as in the wall's): its inliers would span the whole slice. The wall is then the
    // vertical plane along the neighbourhood's main direction, when it has one; else the fit fails.
    if (std::abs(c) / length > std::cos(params.minWallTiltDegrees * M_PI / 180.0)) {
        Eigen::Vector2d mean = Eigen::Vector2d::Zero();
        for (const pcl::PointXYZ& p : *neighbourhood)
            mean += Eigen::Vector2d(p.x, p.y);
        mean /= double(neighbourhood->size());
        Eigen::Matrix2d covariance = Eigen::Matrix2d::Zero();
        for (const pcl::PointXYZ& p : *neighbourhood) {
            const Eigen::Vector2d q = Eigen::Vector2d(p.x, p.y) - mean;
            covariance += q * q.transpose();
        }
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(covariance);
        const Eigen::Vector2d values = solver.eigenvalues(); // ascending
        if (!(values(1) > 0.0) || values(0) > 0.25 * values(1)) {
            fit.a = a;
            fit.b = b;
            fit.c = c;
            fit.d = d;
            return fit;
        }
        const Eigen::Vector2d normal = solver.eigenvectors().col(0);
        a = float(normal.x());
        b = float(normal.y());
        c = 0.0f;
        d = float(-normal.dot(mean));
        length = std::sqrt(a * a + b * b);
    }
    fit.a = a;
    fit.b = b;
    fit.c = c;
    fit.d = d;

    std::vector<int> inliers;
    for (int i = 0; i < n; ++i) {
        const CanvasPoint& p = points[std::size_t(i)];
        if (std::abs(a * p.x() + b * p.y() + c * p.z() + d) / length < params.wallDistance)
            inliers.push_back(i);
    }
    if (inliers.size() < 2) return fit;

    CanvasPointList wall;
    wall.reserve(inliers.size());
    for (int i : inliers)
        wall.push_back(points[std::size_t(i)]);
    const std::vector<std::vector<int>> clusters = euclideanClusters(wall, params.clusterTolerance, 2);
    if (clusters.empty()) return fit;

    // The piece holding the click, else the piece whose centroid is nearest to it.
    const std::vector<int>* chosen = nullptr;
    const auto position = std::find(inliers.begin(), inliers.end(), index);
    if (position != inliers.end()) {
        const int at = int(position - inliers.begin());
        for (const std::vector<int>& cluster : clusters)
            if (std::binary_search(cluster.begin(), cluster.end(), at)) {
                chosen = &cluster;
                break;
            }
    }
    if (!chosen) {
        double best = 1e12;
        for (const std::vector<int>& cluster : clusters) {
            Eigen::Vector3d sum = Eigen::Vector3d::Zero();
            for (int i : cluster)
                sum += wall[std::size_t(i)].cast<double>();
            const double dist = (sum / double(cluster.size()) - clicked.cast<double>()).squaredNorm();
            if (dist < best) {
                best = dist;
                chosen = &cluster;
            }
        }
    }
    if (!chosen || chosen->size() < 2) return fit;

    // Cluster points in the cluster's index order, so the earlier point of the pair comes first.
    CanvasPointList piece;
    piece.reserve(chosen->size());
    for (int i : *chosen)
        piece.push_back(wall[std::size_t(i)]);
    auto [i, j] = farthestPair(piece, farthestIn3D);
    if (i > j) std::swap(i, j);
    // The ends are the pair's points set onto the piece's centre line (least squares in plan over the
    // whole piece): a stray point of a crossing wall at the piece's end must not turn the wall.
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const CanvasPoint& p : piece)
        mean += Eigen::Vector2d(p.x(), p.y());
    mean /= double(piece.size());
    Eigen::Matrix2d covariance = Eigen::Matrix2d::Zero();
    for (const CanvasPoint& p : piece) {
        const Eigen::Vector2d q = Eigen::Vector2d(p.x(), p.y()) - mean;
        covariance += q * q.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(covariance);
    const Eigen::Vector2d direction = solver.eigenvectors().col(1);
    auto onWall = [&](const CanvasPoint& p) {
        const Eigen::Vector2d q(p.x(), p.y());
        if (!direction.allFinite()) return q;
        return Eigen::Vector2d(mean + direction * direction.dot(q - mean));
    };
    fit.p1 = onWall(piece[std::size_t(i)]);
    fit.p2 = onWall(piece[std::size_t(j)]);
    fit.ok = true;
    return fit;
}

} // namespace draw2d
