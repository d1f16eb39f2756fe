/*
 * Checks the canvas math helpers without any view: the clamped fit scale for a rectangle, the
 * extent and mean height of a point list, the sampled ellipse, and the mapping of a canvas drawing
 * back into the scene. The last test runs sceneToCanvas and canvasDrawingToScene as a round trip
 * through rotationToXY, so the two must stay inverses of each other for a tilted plane as well as
 * a flat one.
 */
#include "CanvasFit.h"
#include "CanvasPoints.h"
#include "CanvasWriteBack.h"
#include "SliceProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace draw2d;

TEST(FitViewScale, FiniteForEveryRectangle) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double pixels, width, height, expected;
    };
    // The expected values follow 0.9 × pixels ÷ the larger side, clamped to the pixels-per-metre
    // limits: 480 px over a 10 × 6 room gives 0.9 × 48 = 43.2, and a zero or NaN side falls back
    // on the other side, so 480 ÷ 4 = 120 before the clamp.
    const Case cases[] = {
        {"room 10 x 6", 480, 10, 6, 0.9 * 48},
        {"tall narrow", 480, 1, 20, 0.9 * 24},
        {"zero width", 480, 0, 8, 0.9 * 60},
        {"zero height", 480, 8, 0, 0.9 * 60},
        {"zero by zero", 480, 0, 0, MaxPixelsPerMetre},
        {"NaN size", 480, nan, 4, 0.9 * 120 > MaxPixelsPerMetre ? MaxPixelsPerMetre : 0.9 * 120},
        {"infinite size", 480, inf, inf, MaxPixelsPerMetre},
        {"tiny", 480, 1e-6, 1e-6, MaxPixelsPerMetre},
        {"huge", 480, 1e7, 1e7, MinPixelsPerMetre},
        {"no view", 0, 10, 10, 0.09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double s = fitViewScale(c.pixels, c.width, c.height);
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_GE(s, MinPixelsPerMetre);
        EXPECT_LE(s, MaxPixelsPerMetre);
        EXPECT_NEAR(s, c.expected, 1e-9);
    }
}

TEST(CanvasPoints, ExtentAndMeanHeight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN point is skipped: x spans −1 to 1 (width 2), y spans 2 to 5 (height 3), and the mean
    // height is (3 + 5) ÷ 2 = 4.
    const CanvasPointList points = {{1, 2, 3}, {nan, 0, 0}, {-1, 5, 5}};
    const CanvasExtent e = extentOf(points);
    EXPECT_FALSE(e.empty);
    EXPECT_DOUBLE_EQ(e.width(), 2.0);
    EXPECT_DOUBLE_EQ(e.height(), 3.0);
    EXPECT_DOUBLE_EQ(meanHeight(points), 4.0);
    EXPECT_TRUE(extentOf({}).empty);
    EXPECT_DOUBLE_EQ(meanHeight({}), 0.0);
}

TEST(CanvasWriteBack, EllipseAndMapping) {
    // A box at (1, 2), 4 wide and 2 high, has its centre at (3, 3) and radii 2 and 1; 36 samples
    // lie 10 degrees apart, so index 9 is at 90 degrees and index 18 at 180.
    const CanvasPolyline circle = ellipsePolyline(1.0, 2.0, 4.0, 2.0);
    ASSERT_EQ(circle.size(), 36u);
    EXPECT_TRUE(circle[0].isApprox(Eigen::Vector2d(5.0, 3.0)));  // a = 0: (x + w, y + h/2)
    EXPECT_TRUE(circle[9].isApprox(Eigen::Vector2d(3.0, 4.0)));  // a = 90 degrees
    EXPECT_TRUE(circle[18].isApprox(Eigen::Vector2d(1.0, 3.0))); // a = 180 degrees

    CanvasDrawing drawing;
    drawing.open.push_back({{0, 0}, {5, 0}});
    drawing.closed.push_back(circle);
    // Identity: canvas x/y with the slice height.
    const SceneDrawing flat = canvasDrawingToScene(drawing, 0.1, Eigen::Matrix3d::Identity(), {3, 4, 5});
    ASSERT_EQ(flat.open.size(), 1u);
    EXPECT_TRUE(flat.open[0][1].isApprox(Eigen::Vector3d(5, 0, 0.1)));
    ASSERT_EQ(flat.closed[0].size(), 36u);
    // A vertical slice: the drawing stands in the slice's plane, and maps back onto the canvas.
    const Eigen::Vector3d normal(1, 0, 0), t(2, 3, 4);
    const Eigen::Matrix3d R = rotationToXY(normal);
    const Eigen::Vector3d canvasPoint = sceneToCanvas(R, t, Eigen::Vector3d(2.5, 7, 9));
    drawing.open[0] = {canvasPoint.head<2>(), canvasPoint.head<2>() + Eigen::Vector2d(1, 0)};
    const SceneDrawing standing = canvasDrawingToScene(drawing, canvasPoint.z(), R, t);
    EXPECT_TRUE(standing.open[0][0].isApprox(Eigen::Vector3d(2.5, 7, 9), 1e-12));
    EXPECT_NEAR(standing.open[0][1].x(), 2.5, 1e-12); // still on the plane x = 2.5
}
