#pragma once
// Survey features from segmentation results: roof ridges where two roof planes meet, column bases
// of the segmented cylinders, and ridges the user gives by hand (two roof planes chosen in a dialog,
// or two points picked in the view).
//
// Everything takes the segment records of one run together with that run's working cloud (the
// records' indices are positions in it); coordinates are metres in the scene frame, as the working
// cloud holds them. Points that are not finite and indices outside the cloud are passed over.
// Plain functions of plain data: no Qt, no scene graph; they run on whatever thread calls them.
#include "FeatureResults.h"
#include "SegmentationResults.h"

#include <array>
#include <vector>

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

using FeatureCloud = pcl::PointCloud<pcl::PointXYZRGB>;

// True when the working cloud exists and holds points.
bool hasPoints(const FeatureCloud* cloud);

// The line common to the planes n1·x + d1 = 0 and n2·x + d2 = 0 (normals need not be unit): its
// point nearest the origin and its unit direction n1 × n2. False, leaving both untouched, when the
// planes are parallel.
bool intersectPlanes(const std::array<float, 3>& n1, float d1, const std::array<float, 3>& n2, float d2,
                     std::array<float, 3>& point, std::array<float, 3>& direction);

class FeatureExtractor {
public:
    float minRidgeLength = 0.5f;      // shortest ridge kept, metres
    float roofNormalThreshold = 0.8f; // |normal z| above this: a roof plane
    float columnBaseQuantile = 0.05f; // quantile of the inlier heights taken as the column base

    // Ridges of every pair of roof planes except the lowest roof plane (the ground or a flat floor
    // reads as a roof plane too), appended to `ridges` as "屋脊"; the longest, most level ridge of the
    // whole vector becomes "正脊". Each ridge lies on the two planes' intersection line, from the
    // first to the last of their inliers within 0.5 m of it; planes without points there make none,
    // and so do planes that do not both fall away from the line (an eave, a valley, a narrow strip
    // along a roof's edge). Returns the size of `ridges` afterwards, or 0 when there is nothing to
    // work on (fewer than two planes, no cloud, fewer than two roof planes left).
    int extractRidges(const std::vector<PlaneSegment>& planes, const FeatureCloud* cloud,
                      std::vector<RidgeFeature>& ridges) const;

    // One column per cylinder with inliers, appended to `features.columns`: the base is the axis at
    // the `columnBaseQuantile` height of the inliers while that point lies over the inliers (their
    // horizontal box grown by the radius), otherwise the axis point's x, y at that height, so the
    // base of a near-horizontal cylinder stays by its points; the height reaches the highest inlier.
    // Returns the number of columns afterwards, or 0 when there are no cylinders or no cloud.
    int extractColumns(const std::vector<CylinderSegment>& cylinders, const FeatureCloud* cloud,
                       FeatureResults& features) const;

    // A "手动屋脊" from p1 to p2: top the higher point (p1 on equal heights), plane ids -1.
    static RidgeFeature makeManualRidge(const std::array<double, 3>& p1, const std::array<double, 3>& p2,
                                        int id);
};

// The ridge where the planes at positions `first` and `second` of `planes` meet, for the manual
// ridge dialog: on their intersection line, bounded by those of the two planes' own inliers that lie
// within 0.5 m of the line, its top the line point under the highest of them. False when a position
// is outside the list, the planes are parallel, or fewer than 10 of their points lie near the line
// (the planes do not meet in a ridge). On success `ridge` is a "手动屋脊" with the given id and the
// two positions as plane ids.
bool computeRidgeFromPlanes(const std::vector<PlaneSegment>& planes, const FeatureCloud* cloud, int first,
                            int second, int id, RidgeFeature& ridge);

// A ridge picked as two points in the view, drawn out to the cloud along it: the ends move to the
// outermost points within 0.5 m of the picked line (at most 0.5 m beyond either pick), the top to the
// highest of them. Feed the points with add(), then read result().
class PickedRidgeFit {
public:
    // `picked` as makeManualRidge made it from the two picks (start = first pick, end = second).
    explicit PickedRidgeFit(const RidgeFeature& picked);

    // One point of the scene; points that are not finite are passed over.
    void add(double x, double y, double z);
    void addCloud(const FeatureCloud& cloud);

    RidgeFeature result() const;

private:
    RidgeFeature ridge;
    std::array<double, 3> origin{};
    std::array<double, 3> dir{};
    double span = 0.0; // distance between the picks
    double bestZ = -1e9;
    double tmin = 1e9;
    double tmax = -1e9;
};
