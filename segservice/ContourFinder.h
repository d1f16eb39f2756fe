#pragma once
// Finds the outlines of what is drawn on a white image: the stand-in's answer to a segmentation
// request. The preview image of a slice is white where no point fell and coloured where points
// are, so the regions are the connected coloured areas; each region gives its outer contour and
// the contours of its holes, in image pixels (x = column, y = row).
#include <QByteArray>

#include <opencv2/core.hpp>

#include <vector>

struct ContourFinderOptions {
    int maxImageSide = 8192; // larger images are refused before they are decoded
    // Pixels (width x height) decoded at most: 16.8 M pixels take 50 MB as colour and about a second
    // on the server's one thread; a larger image (a PNG of a few hundred KB can declare 8192 x
    // 8192) is refused before it is decoded.
    qint64 maxImagePixels = 4096LL * 4096;
    int whiteLevel = 250;        // a pixel with every channel at or above this is background
    int closeRadius = 2;         // pixels; closing joins the scattered points of a slice into areas
    double minRegionArea = 16.0; // square pixels; smaller regions are noise
    double minHoleArea = 16.0;   // square pixels; smaller holes are gaps between points
    double epsilon = 1.0;        // pixels; polygon simplification tolerance
    int maxContours = 5000;      // the largest regions are kept when there are more
};

// One segmented region: its outer contour first, then the contours of its holes.
struct SegmentedRegion {
    std::vector<std::vector<cv::Point>> contours;
};

class ContourFinder {
public:
    explicit ContourFinder(const ContourFinderOptions& options = ContourFinderOptions());

    // Decodes a PNG file into an 8-bit blue-green-red image. Throws SegServiceError: 400 when the
    // bytes are not a readable PNG, 413 when its header declares a side above `maxImageSide` or more
    // than `maxImagePixels` pixels (checked before any pixel memory is allocated).
    static cv::Mat decodePng(const QByteArray& png, int maxImageSide,
                             qint64 maxImagePixels = ContourFinderOptions().maxImagePixels);

    // Width and height declared by a PNG header; throws SegServiceError(400) when it is not one.
    static cv::Size pngSize(const QByteArray& png);

    // Regions of an 8-bit image (1, 3 or 4 channels), largest first. A blank image gives none.
    std::vector<SegmentedRegion> find(const cv::Mat& image) const;

    const ContourFinderOptions& options() const { return options_; }

private:
    ContourFinderOptions options_;
};
