// The height image of a slice and the way back from its pixels to the slice plane, on synthetic
// slices: a horizontal slab and a vertical section, with and without a frame translation.
#include "SliceDepthImage.h"

#include "PlaneMath.h"
#include "SlicingError.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using slicing::SliceCloud;
using slicing::SliceDepthImage;

// Bounding box of the non-white pixels: x = first column, y = first row, width/height inclusive.
cv::Rect drawnBounds(const cv::Mat& image) {
    cv::Mat mask;
    cv::inRange(image, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), mask);
    cv::bitwise_not(mask, mask);
    return cv::boundingRect(mask);
}

bool isWhite(const cv::Vec3b& c) {
    return c == cv::Vec3b(255, 255, 255);
}

// Points scattered over the rectangle [x0, x1] x [y0, y1] of the local frame at heights z0..z1,
// with the four corners themselves included so the extent is exact.
SliceCloud horizontalSlab(float x0, float y0, float x1, float y1, float z0, float z1, int n = 4000) {
    SliceCloud cloud;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float x : {x0, x1})
        for (float y : {y0, y1})
            cloud.points.emplace_back(x, y, z0);
    for (int i = 0; i < n; ++i)
        cloud.points.emplace_back(x0 + (x1 - x0) * u(rng), y0 + (y1 - y0) * u(rng), z0 + (z1 - z0) * u(rng));
    return cloud;
}

double distanceToPlane(const Eigen::Vector3d& p, const Eigen::Vector3d& normal,
                       const Eigen::Vector3d& point) {
    return (p - point).dot(normal.normalized());
}

} // namespace

TEST(SliceDepthImageTest, HorizontalSliceOfTenByFiveFillsTheImageAtNinetyEightPointFourPixelsPerMetre) {
    SliceCloud cloud = horizontalSlab(0.0f, 0.0f, 10.0f, 5.0f, 1.4f, 1.6f);
    cloud.offset = Eigen::Vector3d(100.0, 200.0, 0.0);
    const SliceDepthImage flat =
        slicing::projectSliceToImage(cloud, {0, 0, 1}, {105.0, 202.0, 1.5}, cloud.offset);

    ASSERT_EQ(flat.points.size(), cloud.points.size());
    EXPECT_FLOAT_EQ(flat.scale, 98.4f);
    EXPECT_FLOAT_EQ(flat.offX, 20.0f);
    EXPECT_FLOAT_EQ(flat.offY, 20.0f);
    // Signed distances to the plane z = 1.5 (world), normalised heights spanning [0, 1].
    for (size_t i = 0; i < flat.points.size(); ++i) {
        EXPECT_NEAR(flat.distances[i], cloud.points[i].z() - 1.5, 1e-5);
        EXPECT_GE(flat.heights[i], 0.0f);
        EXPECT_LE(flat.heights[i], 1.0f);
    }
    EXPECT_FLOAT_EQ(*std::min_element(flat.heights.begin(), flat.heights.end()), 0.0f);
    EXPECT_FLOAT_EQ(*std::max_element(flat.heights.begin(), flat.heights.end()), 1.0f);

    const cv::Mat image = slicing::renderDepthImage(flat, true);
    ASSERT_EQ(image.type(), CV_8UC3);
    EXPECT_EQ(image.cols, 1024);
    EXPECT_EQ(image.rows, 1024);
    const cv::Rect drawn = drawnBounds(image);
    EXPECT_EQ(drawn.x, 20);
    EXPECT_EQ(drawn.y, 20);
    EXPECT_NEAR(drawn.x + drawn.width - 1, 1004, 1);
    EXPECT_NEAR(drawn.y + drawn.height - 1, 512, 1);
    // Rows grow with y: the corner (0, 5) is at the bottom left.
    EXPECT_FALSE(isWhite(image.at<cv::Vec3b>(20, 20)));
    EXPECT_TRUE(isWhite(image.at<cv::Vec3b>(600, 500)));
}

TEST(SliceDepthImageTest, VerticalSectionIsLaidFlatWithItsHeightAsAnImageAxis) {
    // A wall section cut by the plane x = 3: y from 0 to 8 m, z from 0 to 4 m, 10 cm thick.
    SliceCloud cloud;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float y : {0.0f, 8.0f})
        for (float z : {0.0f, 4.0f})
            cloud.points.emplace_back(3.0f, y, z);
    for (int i = 0; i < 4000; ++i)
        cloud.points.emplace_back(2.95f + 0.1f * u(rng), 8.0f * u(rng), 4.0f * u(rng));
    const Eigen::Vector3d normal(1, 0, 0), planePoint(3, 0, 0);
    const SliceDepthImage flat =
        slicing::projectSliceToImage(cloud, normal, planePoint, Eigen::Vector3d::Zero());

    // The flat frame is the rotation onto +Z: its x and y span the wall, the normal is dropped.
    const Eigen::Matrix3d r = slicing::computeRotationToZ(normal);
    EXPECT_TRUE(flat.rotation.isApprox(r));
    EXPECT_FLOAT_EQ(flat.scale, 984.0f / 8.0f); // the 8 m length is the larger extent
    for (size_t i = 0; i < flat.points.size(); i += 97) {
        const Eigen::Vector3d q = r * cloud.points[i].cast<double>();
        EXPECT_NEAR(flat.points[i].x, q.x(), 1e-5);
        EXPECT_NEAR(flat.points[i].y, q.y(), 1e-5);
        EXPECT_NEAR(flat.distances[i], cloud.points[i].x() - 3.0, 1e-6);
    }
    const cv::Rect drawn = drawnBounds(slicing::renderDepthImage(flat, true));
    const int longSide = std::max(drawn.width, drawn.height);
    const int shortSide = std::min(drawn.width, drawn.height);
    EXPECT_EQ(drawn.x, 20);
    EXPECT_EQ(drawn.y, 20);
    EXPECT_NEAR(longSide, 985, 1);
    EXPECT_NEAR(shortSide, 493, 1);
}

TEST(SliceDepthImageTest, HeightColoursRunFromRedToMagenta) {
    struct Case {
        float t;
        cv::Vec3b bgr;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 255}},   // red
        {0.1f, {0, 127, 255}}, // orange
        {0.2f, {0, 255, 255}}, // yellow
        {0.4f, {0, 255, 0}},   // green
        {0.5f, {127, 255, 0}}, // between green and cyan
        {0.6f, {255, 255, 0}}, // cyan
        {0.8f, {255, 0, 0}},   // blue
        {1.0f, {255, 0, 255}}, // magenta
        {-3.0f, {0, 0, 255}},  // clamped
        {7.0f, {255, 0, 255}}, // clamped
        {std::numeric_limits<float>::quiet_NaN(), {0, 0, 255}},
    };
    for (const Case& c : cases) {
        const cv::Vec3b got = slicing::heightToColor(c.t);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.bgr[k], 1) << "t = " << c.t << " channel " << k;
    }
}

TEST(SliceDepthImageTest, APixelShowsTheNearestPointOfTheChosenSide) {
    // Three points on one pixel, at distances -0.1, 0 and 0.1 (heights 0, 0.5, 1).
    const std::vector<cv::Point2f> points{{5.0f, 5.0f}, {5.2f, 5.3f}, {5.4f, 5.1f}};
    const std::vector<float> distances{0.0f, -0.1f, 0.1f};
    const std::vector<float> heights{0.5f, 0.0f, 1.0f};
    cv::Mat image;
    slicing::renderDepthImage(points, distances, heights, 1.0f, 0.0f, 0.0f, 16, 8, image, true);
    ASSERT_EQ(image.rows, 8);
    ASSERT_EQ(image.cols, 16);
    EXPECT_EQ(image.at<cv::Vec3b>(5, 5), slicing::heightToColor(0.0f));
    slicing::renderDepthImage(points, distances, heights, 1.0f, 0.0f, 0.0f, 16, 8, image, false);
    EXPECT_EQ(image.at<cv::Vec3b>(5, 5), slicing::heightToColor(1.0f));
    EXPECT_EQ(drawnBounds(image), cv::Rect(5, 5, 1, 1));
}

TEST(SliceDepthImageTest, PointsOffTheImageAreSkipped) {
    const float huge = 1e30f;
    const std::vector<cv::Point2f> points{{-5.0f, 1.0f}, {1.0f, 100.0f}, {huge, huge}, {2.0f, 3.0f}};
    const std::vector<float> distances(points.size(), 0.0f), heights(points.size(), 0.0f);
    cv::Mat image;
    slicing::renderDepthImage(points, distances, heights, 1.0f, 0.0f, 0.0f, 10, 10, image, true);
    EXPECT_EQ(drawnBounds(image), cv::Rect(2, 3, 1, 1));
}

TEST(SliceDepthImageTest, EqualHeightsAreAllRed) {
    const SliceCloud cloud = horizontalSlab(0.0f, 0.0f, 2.0f, 1.0f, 0.5f, 0.5f, 200);
    const SliceDepthImage flat = slicing::projectSliceToImage(cloud, {0, 0, 1}, {0, 0, 0.5}, {0, 0, 0});
    for (float t : flat.heights)
        EXPECT_EQ(t, 0.0f);
    const cv::Mat image = slicing::renderDepthImage(flat, true);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
            const cv::Vec3b px = image.at<cv::Vec3b>(r, c);
            if (!isWhite(px)) {
                ASSERT_EQ(px, cv::Vec3b(0, 0, 255)) << r << "," << c;
            }
        }
}

TEST(SliceDepthImageTest, DegenerateSlices) {
    // All points on one spot: the scale is 1 and the spot lands at the margin.
    SliceCloud spot;
    spot.points.assign(5, Eigen::Vector3f(2.0f, 3.0f, 0.0f));
    const SliceDepthImage flat = slicing::projectSliceToImage(spot, {0, 0, 1}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(flat.scale, 1.0f);
    EXPECT_EQ(drawnBounds(slicing::renderDepthImage(flat, true)), cv::Rect(20, 20, 1, 1));

    // Points that cannot be placed are left out; none left is an empty result, not an error.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SliceCloud broken;
    broken.points = {{nan, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0}};
    EXPECT_TRUE(slicing::projectSliceToImage(broken, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}).points.empty());
    broken.points.emplace_back(1.0f, 1.0f, 0.0f);
    EXPECT_EQ(slicing::projectSliceToImage(broken, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}).points.size(), 1u);
    EXPECT_TRUE(slicing::projectSliceToImage(SliceCloud(), {0, 0, 1}, {0, 0, 0}, {0, 0, 0}).points.empty());

    // No plane, no image.
    EXPECT_THROW(slicing::projectSliceToImage(spot, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}), slicing::SlicingError);
    EXPECT_THROW(slicing::projectSliceToImage(spot, {0, 0, 1}, {0, 0, std::nan("")}, {0, 0, 0}),
                 slicing::SlicingError);
}

TEST(SliceDepthImageTest, ContoursComeBackClosedOnTheSlicePlane) {
    struct Case {
        const char* what;
        Eigen::Vector3d normal;
        Eigen::Vector3d planePoint;
        Eigen::Vector3d origin;
    };
    const Case cases[] = {
        {"horizontal", {0, 0, 1}, {0, 0, 1.5}, {0, 0, 0}},
        {"horizontal, translated frame", {0, 0, 1}, {512.0, -300.0, 41.2}, {500.0, -310.0, 40.0}},
        {"vertical", {1, 0, 0}, {3, 0, 0}, {0, 0, 0}},
        {"vertical, translated frame", {0, -1, 0}, {20.0, 7.5, 1.0}, {18.0, 5.0, 0.0}},
        {"tilted, not of unit length", {2, 2, 1}, {1.0, 2.0, 3.0}, {0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A slab 20 cm thick around the plane, in the local frame of `origin`.
        const Eigen::Vector3d unit = c.normal.normalized();
        const slicing::PlaneBasis basis = slicing::computePlaneBasis(unit);
        SliceCloud cloud;
        cloud.offset = c.origin;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int i = 0; i < 2000; ++i) {
            const Eigen::Vector3d world =
                c.planePoint + 4.0 * u(rng) * basis.xAxis + 2.5 * u(rng) * basis.yAxis + 0.1 * u(rng) * unit;
            cloud.points.push_back((world - c.origin).cast<float>());
        }
        const SliceDepthImage flat = slicing::projectSliceToImage(cloud, c.normal, c.planePoint, c.origin);
        const std::vector<std::vector<cv::Point>> contours{{{100, 100}, {900, 100}, {900, 400}, {100, 400}},
                                                           {{20, 20}, {500, 20}, {20, 300}}};
        const auto polylines = slicing::contoursToPlane(contours, flat, c.normal, c.planePoint, c.origin);
        ASSERT_EQ(polylines.size(), 2u);
        ASSERT_EQ(polylines[0].size(), 5u);
        ASSERT_EQ(polylines[1].size(), 4u);
        for (const auto& line : polylines) {
            EXPECT_EQ(line.front(), line.back());
            for (const Eigen::Vector3d& p : line)
                EXPECT_NEAR(distanceToPlane(p, c.normal, c.planePoint), 0.0, 1e-9);
        }
        // The pixel of a slice point maps back to that point's foot on the plane, within a pixel.
        for (size_t i = 0; i < cloud.points.size(); i += 331) {
            const cv::Point pixel(static_cast<int>(flat.scale * flat.points[i].x + flat.offX),
                                  static_cast<int>(flat.scale * flat.points[i].y + flat.offY));
            const auto back =
                slicing::contoursToPlane({{pixel, pixel}}, flat, c.normal, c.planePoint, c.origin);
            const Eigen::Vector3d world = cloud.points[i].cast<double>() + c.origin;
            const Eigen::Vector3d foot = world - distanceToPlane(world, c.normal, c.planePoint) * unit;
            EXPECT_LT((back[0][0] - foot).norm(), 1.5 / flat.scale);
        }
    }
}

TEST(SliceDepthImageTest, EmptyContoursAreLeftOut) {
    const SliceCloud cloud = horizontalSlab(0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.1f, 50);
    const SliceDepthImage flat = slicing::projectSliceToImage(cloud, {0, 0, 1}, {0, 0, 0}, {0, 0, 0});
    const auto polylines = slicing::contoursToPlane({{}, {{30, 30}}, {{30, 30}, {60, 30}, {60, 60}}}, flat,
                                                    {0, 0, 1}, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0].size(), 4u);
}
