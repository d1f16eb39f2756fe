#pragma once
// Synthetic scenes for the segmentation tests and benchmark: surfaces sampled at random at a given
// density with Gaussian noise, built in double and stored as float scene coordinates (an optional
// offset moves the scene to georeferenced coordinates, an optional shift brings it back as the
// scene shift does). Metres, z up; each scene has a fixed seed. Header only: its users link
// analysis_core (the segmentation cloud type) and PCL.
#include "analysis/SegmentationResults.h"
#include "testing/Fixtures.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace segmentation_scenes {

using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;

struct Point3 {
    double x, y, z;
};

// Samples of surfaces at a given density with Gaussian noise on every coordinate (the shared
// point scatter of testing/Fixtures.h), in double, shifted by `offset` and stored as float scene
// coordinates after subtracting `shift`.
class SceneBuilder {
public:
    SceneBuilder(double density, double sigma, unsigned seed) : density(density), scatter(seed) {
        scatter.setIsotropicNoise(sigma);
    }

    // Parallelogram origin + s·u + t·v, s, t in [0, 1], kept where `keep` says so.
    template <typename Keep> void patch(Point3 o, Point3 u, Point3 v, Keep keep) {
        scatter.addPatch(vec(o), vec(u), vec(v), density, [&keep](const Eigen::Vector3d& p) {
            return keep(Point3{p.x(), p.y(), p.z()});
        });
        takeScattered();
    }
    void patch(Point3 o, Point3 u, Point3 v) {
        scatter.addPatch(vec(o), vec(u), vec(v), density);
        takeScattered();
    }
    // Vertical cylinder of radius r from z0 to z1 around (x, y).
    void cylinder(double x, double y, double r, double z0, double z1) {
        scatter.addCylinder(x, y, r, z0, z1, density);
        takeScattered();
    }

    SegmentationCloudPtr cloud(Point3 offset = {0, 0, 0}, Point3 shift = {0, 0, 0}) const {
        auto cloud = std::make_shared<Cloud>();
        cloud->points.reserve(points.size());
        for (const Point3& p : points) {
            pcl::PointXYZRGB q;
            q.x = static_cast<float>((p.x + offset.x) - shift.x);
            q.y = static_cast<float>((p.y + offset.y) - shift.y);
            q.z = static_cast<float>((p.z + offset.z) - shift.z);
            q.r = q.g = q.b = 200;
            cloud->points.push_back(q);
        }
        cloud->width = static_cast<std::uint32_t>(cloud->points.size());
        cloud->height = 1;
        return cloud;
    }

    std::vector<Point3> points;

private:
    static Eigen::Vector3d vec(const Point3& p) { return {p.x, p.y, p.z}; }
    void takeScattered() {
        for (const Eigen::Vector3d& p : scatter.take(false))
            points.push_back({p.x(), p.y(), p.z()});
    }

    double density;
    fixtures::PointScatter scatter;
};

// Ground 20 × 14 m around a 10 × 6 m house, walls 4 m, 25° gable roof (ridge along x at z 5.399).
inline SceneBuilder gableHouse(double density = 2000.0, double sigma = 0.005) {
    SceneBuilder scene(density, sigma, 7);
    const double rise = 3.0 * std::tan(25.0 * M_PI / 180.0);
    scene.patch({-10, -7, 0}, {20, 0, 0}, {0, 14, 0},
                [](const Point3& p) { return std::fabs(p.x) > 5.0 || std::fabs(p.y) > 3.0; });
    scene.patch({-5, -3, 0}, {10, 0, 0}, {0, 0, 4});
    scene.patch({-5, 3, 0}, {10, 0, 0}, {0, 0, 4});
    for (double x : {-5.0, 5.0})
        scene.patch({x, -3, 0}, {0, 6, 0}, {0, 0, 4 + rise},
                    [rise](const Point3& p) { return p.z <= 4.0 + rise * (1.0 - std::fabs(p.y) / 3.0); });
    scene.patch({-5, 0, 4 + rise}, {10, 0, 0}, {0, 3, -rise});
    scene.patch({-5, 0, 4 + rise}, {10, 0, 0}, {0, -3, -rise});
    return scene;
}

// A 10 × 10 m floor with four vertical columns r 0.25 m, 4 m high, at (±3, ±3).
inline SceneBuilder floorWithColumns(double density = 2000.0, double sigma = 0.005) {
    SceneBuilder scene(density, sigma, 11);
    scene.patch({-5, -5, 0}, {10, 0, 0}, {0, 10, 0}, [](const Point3& p) {
        return std::hypot(std::fabs(p.x) - 3.0, std::fabs(p.y) - 3.0) > 0.25;
    });
    for (double x : {-3.0, 3.0})
        for (double y : {-3.0, 3.0})
            scene.cylinder(x, y, 0.25, 0.0, 4.0);
    return scene;
}

} // namespace segmentation_scenes
