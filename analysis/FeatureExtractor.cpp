// Ridge and column extraction. The plane lines are worked out in double from the planes' float
// coefficients; the working clouds hold scene coordinates, which the scene shift keeps small.
#include "FeatureExtractor.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Vec3 = Eigen::Vector3d;

std::array<double, 3> toArray(const Vec3& v) {
    return {v.x(), v.y(), v.z()};
}

// The point of the working cloud at `index`, when the index is inside the cloud and the point is
// finite.
bool cloudPoint(const FeatureCloud& cloud, std::int32_t index, Vec3& p) {
    if (index < 0 || static_cast<std::size_t>(index) >= cloud.size()) return false;
    const pcl::PointXYZRGB& q = cloud[static_cast<std::size_t>(index)];
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return false;
    p = Vec3(q.x, q.y, q.z);
    return true;
}

// The horizontal extent of a set of points: their bounding box in x and y.
struct HorizontalBox {
    double low[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double high[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    void add(const Vec3& p) {
        for (int a = 0; a < 2; ++a) {
            low[a] = std::min(low[a], p[a]);
            high[a] = std::max(high[a], p[a]);
        }
    }
    // True when p lies over the box grown by `margin` on every side.
    bool contains(const Vec3& p, double margin) const {
        for (int a = 0; a < 2; ++a)
            if (!(p[a] >= low[a] - margin && p[a] <= high[a] + margin)) return false;
        return true;
    }
};

// The line of two planes n·x + d = 0: the point nearest the origin and the unit direction n1 × n2.
bool lineOfPlanes(const Vec3& n1, double d1, const Vec3& n2, double d2, Vec3& point, Vec3& direction) {
    const Vec3 l = n1.cross(n2);
    const double norm2 = l.squaredNorm();
    if (std::sqrt(norm2) < 1e-6 || norm2 < 1e-12) return false;
    point = (-d1 * n2.cross(l) - d2 * l.cross(n1)) / norm2;
    direction = l / std::sqrt(norm2);
    return true;
}

bool lineOfPlanes(const PlaneSegment& a, const PlaneSegment& b, Vec3& point, Vec3& direction) {
    return lineOfPlanes(Vec3(a.a, a.b, a.c), a.d, Vec3(b.a, b.b, b.c), b.d, point, direction);
}

// The two planes' own points along their line: the extreme positions and the position of the
// highest point (the first of equally high ones). Only points within `reach` of the line count.
struct LineSpan {
    double tmin = std::numeric_limits<double>::infinity();
    double tmax = -std::numeric_limits<double>::infinity();
    double highestZ = -std::numeric_limits<double>::infinity();
    double highestT = 0.0;
    std::size_t count = 0;

    void add(const Vec3& p, const Vec3& point, const Vec3& direction, double reach) {
        const double t = direction.dot(p - point);
        if ((p - (point + t * direction)).norm() > reach) return;
        ++count;
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
        if (p.z() > highestZ) {
            highestZ = p.z();
            highestT = t;
        }
    }
};

LineSpan spanOfPlanes(const PlaneSegment& a, const PlaneSegment& b, const FeatureCloud& cloud,
                      const Vec3& point, const Vec3& direction, double reach) {
    LineSpan span;
    Vec3 p;
    for (const PlaneSegment* plane : {&a, &b})
        for (std::int32_t index : plane->inliers)
            if (cloudPoint(cloud, index, p)) span.add(p, point, direction, reach);
    return span;
}

// Whether the plane falls away from the line on its own side, as a roof does from its ridge or
// hip: the mean of its inliers lies on the line or down the slope from it (within 0.1 m). A roof
// that rises from the line meets the other plane at an eave, a valley or the edge of a narrow strip
// the segmentation cut from it, not at a ridge. A nearly level plane has no downhill side and passes.
bool fallsAwayFrom(const PlaneSegment& plane, const FeatureCloud& cloud, const Vec3& point,
                   const Vec3& direction) {
    Vec3 downhill = direction.cross(Vec3(plane.a, plane.b, plane.c));
    if (!(downhill.norm() > 1e-9)) return true;
    downhill.normalize();
    if (std::abs(downhill.z()) < 0.05) return true;
    if (downhill.z() > 0.0) downhill = -downhill;
    double sum = 0.0;
    std::size_t count = 0;
    Vec3 p;
    for (std::int32_t index : plane.inliers)
        if (cloudPoint(cloud, index, p)) {
            sum += downhill.dot(p - point);
            ++count;
        }
    return count == 0 || sum / double(count) >= -0.1;
}

// The ridge on the line from span.tmin to span.tmax; the top is the higher end, or the line point
// under the highest point when that lies above both ends.
RidgeFeature ridgeOnLine(const Vec3& point, const Vec3& direction, const LineSpan& span) {
    const Vec3 start = point + span.tmin * direction;
    const Vec3 end = point + span.tmax * direction;
    Vec3 top = end.z() > start.z() ? end : start;
    if (span.highestZ > top.z()) top = point + span.highestT * direction;
    RidgeFeature ridge;
    ridge.start = toArray(start);
    ridge.end = toArray(end);
    ridge.top = toArray(top);
    ridge.length = span.tmax - span.tmin;
    return ridge;
}

// The main ridge of a vector: the greatest (1 - |rise| / run) × length, so long and level ridges win;
// the first one on equal scores, the first ridge when none can be scored.
std::size_t mainRidge(const std::vector<RidgeFeature>& ridges) {
    std::size_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < ridges.size(); ++i) {
        const RidgeFeature& r = ridges[i];
        const double w = std::sqrt(std::pow(r.end[0] - r.start[0], 2) + std::pow(r.end[1] - r.start[1], 2) +
                                   std::pow(r.end[2] - r.start[2], 2));
        if (w < 0.001) continue;
        const double score = (1.0 - std::abs(r.end[2] - r.start[2]) / w) * r.length;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

} // namespace

bool hasPoints(const FeatureCloud* cloud) {
    return cloud && !cloud->empty();
}

bool intersectPlanes(const std::array<float, 3>& n1, float d1, const std::array<float, 3>& n2, float d2,
                     std::array<float, 3>& point, std::array<float, 3>& direction) {
    Vec3 p, dir;
    if (!lineOfPlanes(Vec3(n1[0], n1[1], n1[2]), d1, Vec3(n2[0], n2[1], n2[2]), d2, p, dir)) return false;
    point = {float(p.x()), float(p.y()), float(p.z())};
    direction = {float(dir.x()), float(dir.y()), float(dir.z())};
    return true;
}

int FeatureExtractor::extractRidges(const std::vector<PlaneSegment>& planes, const FeatureCloud* cloud,
                                    std::vector<RidgeFeature>& ridges) const {
    if (planes.size() < 2 || !cloud || cloud->empty()) return 0;

    std::vector<std::size_t> roofs;
    for (std::size_t i = 0; i < planes.size(); ++i)
        if (std::abs(planes[i].c) > roofNormalThreshold) roofs.push_back(i);
    if (roofs.size() < 2) return 0;

    // The lowest level-enough plane is the ground or a floor, not a roof.
    const auto lowest = std::min_element(roofs.begin(), roofs.end(), [&planes](std::size_t l, std::size_t r) {
        return planes[l].centroid[2] < planes[r].centroid[2];
    });
    roofs.erase(lowest);
    if (roofs.size() < 2) return 0;

    int nextId = 0;
    constexpr double ridgeReach = 0.5; // metres from the line
    for (std::size_t i = 0; i < roofs.size(); ++i) {
        for (std::size_t j = i + 1; j < roofs.size(); ++j) {
            const PlaneSegment& a = planes[roofs[i]];
            const PlaneSegment& b = planes[roofs[j]];
            Vec3 point, direction;
            if (!lineOfPlanes(a, b, point, direction)) continue;
            if (!fallsAwayFrom(a, *cloud, point, direction) || !fallsAwayFrom(b, *cloud, point, direction))
                continue;
            // Only the planes' points near their common line: two roof planes that do not meet
            // there (the ground and a roof, two roofs of different buildings) make no ridge.
            const LineSpan spanA = spanOfPlanes(a, a, *cloud, point, direction, ridgeReach);
            const LineSpan spanB = spanOfPlanes(b, b, *cloud, point, direction, ridgeReach);
            const LineSpan span = spanOfPlanes(a, b, *cloud, point, direction, ridgeReach);
            if (spanA.count == 0 || spanB.count == 0 || span.tmax - span.tmin < minRidgeLength) continue;
            RidgeFeature ridge = ridgeOnLine(point, direction, span);
            ridge.id = nextId++;
            ridge.type = "屋脊";
            ridge.planeId1 = static_cast<std::int32_t>(roofs[i]);
            ridge.planeId2 = static_cast<std::int32_t>(roofs[j]);
            ridges.push_back(std::move(ridge));
        }
    }
    if (!ridges.empty()) ridges[mainRidge(ridges)].type = "正脊";
    return static_cast<int>(ridges.size());
}

int FeatureExtractor::extractColumns(const std::vector<CylinderSegment>& cylinders, const FeatureCloud* cloud,
                                     FeatureResults& features) const {
    if (cylinders.empty() || !cloud || cloud->empty()) return 0;
    int nextId = 0;
    std::vector<double> heights;
    for (const CylinderSegment& cylinder : cylinders) {
        heights.clear();
        HorizontalBox extent;
        Vec3 p;
        for (std::int32_t index : cylinder.inliers) {
            if (!cloudPoint(*cloud, index, p)) continue;
            heights.push_back(p.z());
            extent.add(p);
        }
        if (heights.empty()) continue;
        std::sort(heights.begin(), heights.end());
        const std::size_t n = heights.size();
        const auto k = static_cast<std::size_t>(static_cast<float>(n) * columnBaseQuantile);
        const double zBase = heights[std::min(k, n - 1)];
        const double zTop = heights.back();

        const Vec3 axisPoint(cylinder.axisPoint[0], cylinder.axisPoint[1], cylinder.axisPoint[2]);
        const Vec3 axis(cylinder.axisDirection[0], cylinder.axisDirection[1], cylinder.axisDirection[2]);
        // The axis at the base height, as long as it stays over the cylinder's own points: a
        // near-horizontal cylinder (one fitted to a wall or a roof) reaches the base height only far
        // away from them, and then keeps the axis point's x, y as a horizontal axis does. The points'
        // box is grown by the radius: a column scanned from one side has all its points on that
        // side of the axis, up to a radius away from it.
        Vec3 base(axisPoint.x(), axisPoint.y(), zBase);
        if (std::abs(axis.z()) > 0.001) {
            const Vec3 onAxis = axisPoint + (zBase - axisPoint.z()) / axis.z() * axis;
            if (extent.contains(onAxis, cylinder.radius)) base = onAxis;
        }

        ColumnFeature column;
        column.id = nextId++;
        column.base = toArray(base);
        column.diameter = 2.0 * double(cylinder.radius);
        column.height = zTop - zBase;
        column.cylinderId = cylinder.id;
        features.columns.push_back(column);
    }
    return static_cast<int>(features.columns.size());
}

RidgeFeature FeatureExtractor::makeManualRidge(const std::array<double, 3>& p1,
                                               const std::array<double, 3>& p2, int id) {
    RidgeFeature ridge;
    ridge.id = id;
    ridge.type = "手动屋脊";
    ridge.start = p1;
    ridge.end = p2;
    ridge.top = p1[2] >= p2[2] ? p1 : p2;
    ridge.length = (Vec3(p1[0], p1[1], p1[2]) - Vec3(p2[0], p2[1], p2[2])).norm();
    return ridge;
}

bool computeRidgeFromPlanes(const std::vector<PlaneSegment>& planes, const FeatureCloud* cloud, int first,
                            int second, int id, RidgeFeature& ridge) {
    if (!cloud || cloud->empty()) return false;
    const int count = static_cast<int>(planes.size());
    if (first < 0 || second < 0 || first >= count || second >= count) return false;
    const PlaneSegment& a = planes[static_cast<std::size_t>(first)];
    const PlaneSegment& b = planes[static_cast<std::size_t>(second)];
    Vec3 point, direction;
    if (!lineOfPlanes(a, b, point, direction)) return false;

    // Only the planes' own points near the line: points of other buildings along the infinite line
    // must not lengthen the ridge, and a ridge needs both roofs to reach it.
    constexpr double reach = 0.5;
    constexpr std::size_t minimumPoints = 10;
    const LineSpan span = spanOfPlanes(a, b, *cloud, point, direction, reach);
    if (span.count < minimumPoints) return false;

    RidgeFeature found = ridgeOnLine(point, direction, span);
    found.top = toArray(point + span.highestT * direction);
    found.id = id;
    found.type = "手动屋脊";
    found.planeId1 = first;
    found.planeId2 = second;
    ridge = std::move(found);
    return true;
}

PickedRidgeFit::PickedRidgeFit(const RidgeFeature& picked) : ridge(picked), origin(picked.start) {
    const Vec3 p1(picked.start[0], picked.start[1], picked.start[2]);
    const Vec3 p2(picked.end[0], picked.end[1], picked.end[2]);
    span = (p2 - p1).norm();
    if (span > 1e-6) dir = toArray((p2 - p1) / span);
    ridge.top = p1.z() >= p2.z() ? picked.start : picked.end;
}

void PickedRidgeFit::add(double x, double y, double z) {
    if (span <= 1e-6 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    const Vec3 p(x, y, z);
    const Vec3 o(origin[0], origin[1], origin[2]);
    const Vec3 d(dir[0], dir[1], dir[2]);
    const double t = (p - o).dot(d);
    if (t < -0.5 || t > span + 0.5) return;
    if ((p - (o + t * d)).squaredNorm() > 0.25) return;
    if (z > bestZ) {
        bestZ = z;
        ridge.top = {x, y, z};
    }
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
}

void PickedRidgeFit::addCloud(const FeatureCloud& cloud) {
    for (const pcl::PointXYZRGB& q : cloud)
        add(q.x, q.y, q.z);
}

RidgeFeature PickedRidgeFit::result() const {
    RidgeFeature fitted = ridge;
    if (span > 1e-6 && tmin < tmax) {
        const Vec3 o(origin[0], origin[1], origin[2]);
        const Vec3 d(dir[0], dir[1], dir[2]);
        const Vec3 start = o + tmin * d;
        const Vec3 end = o + tmax * d;
        fitted.start = toArray(start);
        fitted.end = toArray(end);
        fitted.length = (end - start).norm();
    }
    return fitted;
}
