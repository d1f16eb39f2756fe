#pragma once
// Labelled synthetic scenes for the feature tests: a working cloud together with the plane and
// cylinder records of the points they were sampled from, so a test sees the extraction alone, not
// the segmentation. Scene coordinates, metres, z up.
#include "analysis/FeatureExtractor.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace feature_scenes {

inline constexpr double kPi = 3.14159265358979323846;
inline const double kTan25 = std::tan(25.0 * kPi / 180.0);
inline const double kRidgeZ = 4.0 + 3.0 * kTan25; // 5.399: walls 4 m, half span 3 m, 25 degree roof

// A working cloud with planes and cylinders whose inliers are the points they were made from.
struct Scene {
    FeatureCloud cloud;
    std::vector<PlaneSegment> planes;
    std::vector<CylinderSegment> cylinders;
    std::mt19937 random{7};

    std::int32_t addPoint(double x, double y, double z) {
        pcl::PointXYZRGB p;
        p.x = float(x);
        p.y = float(y);
        p.z = float(z);
        cloud.push_back(p);
        return std::int32_t(cloud.size() - 1);
    }

    // A plane of unit normal n through the points surface(u, v) for u, v on a grid of `step`, each
    // moved along n by noise of `sigma`. Its centroid is the mean of its points.
    PlaneSegment& addPlane(const std::array<float, 3>& n, float d, double u0, double u1, double v0, double v1,
                           double step, double sigma,
                           const std::function<std::array<double, 3>(double, double)>& surface) {
        PlaneSegment plane;
        plane.id = std::int32_t(planes.size());
        plane.a = n[0];
        plane.b = n[1];
        plane.c = n[2];
        plane.d = d;
        plane.name = "平面" + std::to_string(planes.size() + 1);
        std::normal_distribution<double> noise(0.0, sigma);
        std::array<double, 3> sum{};
        for (double u = u0; u <= u1 + 1e-9; u += step) {
            for (double v = v0; v <= v1 + 1e-9; v += step) {
                std::array<double, 3> p = surface(u, v);
                const double e = sigma > 0 ? noise(random) : 0.0;
                for (int k = 0; k < 3; ++k)
                    p[k] += e * n[k];
                plane.inliers.push_back(addPoint(p[0], p[1], p[2]));
                for (int k = 0; k < 3; ++k)
                    sum[k] += p[k];
            }
        }
        for (int k = 0; k < 3; ++k)
            plane.centroid[k] = float(sum[k] / double(plane.inliers.size()));
        planes.push_back(plane);
        return planes.back();
    }

    // The gable house: ground z = 0, two roofs of 25 degrees meeting at y = 0, z = 5.399 over
    // x = -5 .. 5 (listed after the ground), and the two long walls.
    void addGableHouse(double sigma) {
        const float s = float(std::sin(25.0 * kPi / 180.0));
        const float c = float(std::cos(25.0 * kPi / 180.0));
        addPlane({0, 0, 1}, 0, -10, 10, -7, 7, 0.25, sigma, [](double u, double v) {
            return std::array<double, 3>{u, v, 0.0};
        });
        addPlane({0, s, c}, -float(kRidgeZ) * c, -5, 5, 0, 3, 0.05, sigma, [](double u, double v) {
            return std::array<double, 3>{u, v, kRidgeZ - v * kTan25};
        });
        addPlane({0, -s, c}, -float(kRidgeZ) * c, -5, 5, -3, 0, 0.05, sigma, [](double u, double v) {
            return std::array<double, 3>{u, v, kRidgeZ + v * kTan25};
        });
        addPlane({0, 1, 0}, -3, -5, 5, 0, 4, 0.1, sigma, [](double u, double v) {
            return std::array<double, 3>{u, 3.0, v};
        });
        addPlane({0, -1, 0}, -3, -5, 5, 0, 4, 0.1, sigma, [](double u, double v) {
            return std::array<double, 3>{u, -3.0, v};
        });
    }

    // A vertical column of radius r from z0 to z0 + h around (x, y): rings of `perRing` points.
    CylinderSegment& addColumn(double x, double y, double r, double z0, double h, int rings, int perRing) {
        CylinderSegment cylinder;
        cylinder.id = std::int32_t(cylinders.size());
        cylinder.axisDirection = {0, 0, 1};
        cylinder.axisPoint = {float(x), float(y), 1.7f}; // any point of the axis, as RANSAC returns it
        cylinder.radius = float(r);
        for (int i = 0; i < rings; ++i) {
            const double z = rings > 1 ? z0 + h * i / (rings - 1) : z0;
            for (int k = 0; k < perRing; ++k) {
                const double a = 2 * kPi * k / perRing;
                cylinder.inliers.push_back(addPoint(x + r * std::cos(a), y + r * std::sin(a), z));
            }
        }
        cylinders.push_back(cylinder);
        return cylinders.back();
    }
};

} // namespace feature_scenes
