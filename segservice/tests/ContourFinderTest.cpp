#include "ContourFinder.h"
#include "SegServiceError.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

cv::Mat whiteImage(int w = 1024, int h = 1024) {
    return cv::Mat(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
}

double distanceToNearest(const std::vector<cv::Point>& contour, cv::Point p) {
    double best = 1e30;
    for (const cv::Point& q : contour)
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    return best;
}

QByteArray encodePng(const cv::Mat& image) {
    std::vector<uchar> buffer;
    cv::imencode(".png", image, buffer);
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
}

TEST(ContourFinder, FilledRectangleGivesOneContourAtItsCorners) {
    cv::Mat image = whiteImage();
    cv::rectangle(image, cv::Point(100, 150), cv::Point(400, 300), cv::Scalar(0, 0, 255), cv::FILLED);
    const auto regions = ContourFinder().find(image);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].contours.size(), 1u);
    const auto& contour = regions[0].contours[0];
    EXPECT_EQ(contour.size(), 4u);
    for (cv::Point corner :
         {cv::Point(100, 150), cv::Point(400, 150), cv::Point(400, 300), cv::Point(100, 300)})
        EXPECT_LE(distanceToNearest(contour, corner), 2.0) << corner;
}

TEST(ContourFinder, ScatteredPointsOfAWallOutlineGiveTheWallWithItsRoom) {
    // A slice seen from above: points every 3 pixels along a rectangular wall 6 pixels thick.
    cv::Mat image = whiteImage();
    const cv::Rect outer(200, 200, 400, 300);
    for (int y = outer.y; y < outer.y + outer.height; y += 3)
        for (int x = outer.x; x < outer.x + outer.width; x += 3) {
            const bool inWall = x < outer.x + 6 || x >= outer.x + outer.width - 6 || y < outer.y + 6 ||
                                y >= outer.y + outer.height - 6;
            if (inWall) image.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 200, 0);
        }
    const auto regions = ContourFinder().find(image);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_EQ(regions[0].contours.size(), 2u); // the wall's outer face and the room inside
    const auto& room = regions[0].contours[1];
    EXPECT_LE(distanceToNearest(room, cv::Point(206, 206)), 4.0);
    EXPECT_LE(distanceToNearest(room, cv::Point(593, 493)), 4.0);
}

TEST(ContourFinder, RegionsComeLargestFirstAndSpecksAreDropped) {
    cv::Mat image = whiteImage(300, 200);
    cv::rectangle(image, cv::Rect(10, 10, 20, 20), cv::Scalar(0, 0, 0), cv::FILLED);
    cv::rectangle(image, cv::Rect(100, 50, 150, 100), cv::Scalar(255, 0, 0), cv::FILLED);
    image.at<cv::Vec3b>(180, 280) = cv::Vec3b(0, 0, 0); // a lone point
    const auto regions = ContourFinder().find(image);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_LE(distanceToNearest(regions[0].contours[0], cv::Point(100, 50)), 2.0);
    EXPECT_LE(distanceToNearest(regions[1].contours[0], cv::Point(10, 10)), 2.0);

    ContourFinderOptions one;
    one.maxContours = 1;
    EXPECT_EQ(ContourFinder(one).find(image).size(), 1u);
}

TEST(ContourFinder, BlankImagesGiveNoRegions) {
    EXPECT_TRUE(ContourFinder().find(whiteImage(64, 64)).empty());
    EXPECT_TRUE(ContourFinder().find(cv::Mat()).empty());
    cv::Mat gray(64, 64, CV_8UC1, cv::Scalar(255));
    EXPECT_TRUE(ContourFinder().find(gray).empty());
}

TEST(ContourFinder, DecodesAPngAndRefusesWhatIsNotOne) {
    cv::Mat image = whiteImage(120, 80);
    cv::rectangle(image, cv::Rect(10, 10, 50, 40), cv::Scalar(0, 0, 255), cv::FILLED);
    const QByteArray png = encodePng(image);
    const cv::Mat decoded = ContourFinder::decodePng(png, 8192);
    EXPECT_EQ(decoded.cols, 120);
    EXPECT_EQ(decoded.rows, 80);
    EXPECT_EQ(ContourFinder::pngSize(png), cv::Size(120, 80));

    struct Case {
        const char* what;
        QByteArray bytes;
        int status;
    };
    QByteArray hugeHeader = png.left(33); // signature and IHDR
    hugeHeader[16] = 0x00;
    hugeHeader[17] = 0x01; // width 65536 + 120: refused on the header alone
    // 8192 x 8192: within the side limit, but 67 M pixels would take 200 MB and seconds to decode.
    QByteArray manyPixels = png.left(33);
    const char side[4] = {0x00, 0x00, 0x20, 0x00};
    manyPixels.replace(16, 4, side, 4);
    manyPixels.replace(20, 4, side, 4);
    const Case cases[] = {
        {"empty", QByteArray(), 400},
        {"declared 8192 x 8192 pixels", manyPixels, 413},
        {"text", "this is not an image at all, really", 400},
        {"truncated pixels", png.left(png.size() / 2), 400},
        {"declared too large", hugeHeader, 413},
    };
    for (const Case& c : cases) {
        try {
            ContourFinder::decodePng(c.bytes, 8192);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const SegServiceError& e) {
            EXPECT_EQ(e.httpStatus(), c.status) << c.what << ": " << e.what();
        }
    }
}

} // namespace
