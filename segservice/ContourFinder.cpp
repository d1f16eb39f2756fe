/*
 * Turns an uploaded PNG into the outlines of its non-white areas. decodePng reads the width and
 * height from the PNG header through pngSize and refuses oversized images before cv::imdecode
 * allocates any pixels; it then checks that the decoded image matches the header. find marks as
 * foreground each pixel whose darkest channel is below whiteLevel, closes small gaps with an
 * elliptical kernel, and takes outer contours with their holes from a two-level contour hierarchy.
 * Each contour is simplified with approxPolyDP, small or degenerate ones are dropped, and regions
 * are kept largest first until maxContours is reached. Errors are thrown as SegServiceError with
 * code 400 or 413.
 */
#include "ContourFinder.h"

#include "SegServiceError.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace {

// Reads four bytes most significant first, as PNG stores its header fields: 00 00 01 00 gives 256.
quint32 bigEndian32(const unsigned char* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

ContourFinder::ContourFinder(const ContourFinderOptions& options) : options_(options) {}

cv::Size ContourFinder::pngSize(const QByteArray& png) {
    // Signature (8 bytes), then the IHDR chunk: length (4), type (4), width (4), height (4).
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes reach the end of the height field (16 + 4 + 4), so the reads below stay inside the
    // buffer.
    if (png.size() < 24) throw SegServiceError(400, "the uploaded file is not a PNG image");
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.constData());
    // Bytes 12 to 15 hold the first chunk's type, which must be IHDR.
    if (std::memcmp(bytes, signature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        throw SegServiceError(400, "the uploaded file is not a PNG image");
    const quint32 width = bigEndian32(bytes + 16);
    const quint32 height = bigEndian32(bytes + 20);
    // Values above 0x7fffffff would not fit in the int fields of cv::Size.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        throw SegServiceError(400, "the PNG header declares an invalid size");
    return cv::Size(int(width), int(height));
}

cv::Mat ContourFinder::decodePng(const QByteArray& png, int maxImageSide, qint64 maxImagePixels) {
    const cv::Size size = pngSize(png);
    if (size.width > maxImageSide || size.height > maxImageSide)
        throw SegServiceError(413, "the image is " + std::to_string(size.width) + " x " +
                                       std::to_string(size.height) + " pixels; at most " +
                                       std::to_string(maxImageSide) + " per side are accepted");
    // The product is computed in 64 bits: with the default limit of 4096*4096 = 16,777,216, an
    // 8192 x 4096 image passes the side check but is refused here.
    if (qint64(size.width) * qint64(size.height) > maxImagePixels)
        throw SegServiceError(413, "the image is " + std::to_string(size.width) + " x " +
                                       std::to_string(size.height) + " pixels; at most " +
                                       std::to_string(maxImagePixels) + " pixels are accepted");
    cv::Mat image;
    try {
        // Wraps the uploaded bytes in a one-row matrix without copying them; the const_cast only
        // satisfies the constructor, and imdecode just reads the data.
        const cv::Mat buffer(1, png.size(), CV_8U, const_cast<char*>(png.constData()));
        image = cv::imdecode(buffer, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        throw SegServiceError(400, std::string("the PNG image cannot be decoded: ") + e.what());
    }
    // imdecode reports failure with an empty matrix rather than an exception.
    if (image.empty()) throw SegServiceError(400, "the PNG image cannot be decoded");
    // The limits were checked on the header, so a decoded size that differs from it is refused.
    if (image.size() != size) throw SegServiceError(400, "the PNG image does not match its header");
    return image;
}

std::vector<SegmentedRegion> ContourFinder::find(const cv::Mat& image) const {
    if (image.empty()) return {};
    if (image.depth() != CV_8U) throw SegServiceError(400, "only 8-bit images are segmented");

    // Foreground: any channel darker than the white background.
    cv::Mat gray;
    switch (image.channels()) {
    case 1:
        gray = image;
        break;
    case 3: {
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        // The per-pixel minimum makes a pixel dark if any one channel is dark: pure red (0,0,255
        // in BGR order) gives 0. With four channels the fourth is ignored.
        gray = cv::min(cv::min(channels[0], channels[1]), channels[2]);
        break;
    }
    case 4: {
        std::vector<cv::Mat> channels;
        cv::split(image, channels);
        gray = cv::min(cv::min(channels[0], channels[1]), channels[2]);
        break;
    }
    default:
        throw SegServiceError(400, "unsupported number of image channels");
    }
    cv::Mat foreground;
    // With THRESH_BINARY_INV, pixels above whiteLevel - 1 become 0 and the rest 255: with 250, a
    // minimum of 250 is background and 249 is foreground.
    cv::threshold(gray, foreground, options_.whiteLevel - 1, 255, cv::THRESH_BINARY_INV);

    if (options_.closeRadius > 0) {
        // Closing is a dilation followed by an erosion; radius 2 gives a 5 x 5 ellipse.
        const int k = 2 * options_.closeRadius + 1;
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        cv::morphologyEx(foreground, foreground, cv::MORPH_CLOSE, kernel);
    }

    // Two levels: outer boundaries and the holes inside them.
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // Each hierarchy entry holds the next and previous siblings, the first child and the parent; a
    // parent at 0 or above marks a hole. CHAIN_APPROX_SIMPLE keeps only the end points of straight
    // runs.
    cv::findContours(foreground, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);

    auto simplified = [&](const std::vector<cv::Point>& contour) {
        std::vector<cv::Point> out;
        cv::approxPolyDP(contour, out, options_.epsilon, true);
        return out;
    };

    struct Found {
        double area;
        SegmentedRegion region;
    };
    std::vector<Found> found;
    for (size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] >= 0) continue; // a hole; taken with its outer contour
        const double area = cv::contourArea(contours[i]);
        // The area is taken on the raw contour; a region below the limit is dropped together with
        // its holes.
        if (area < options_.minRegionArea) continue;
        Found f{area, {}};
        f.region.contours.push_back(simplified(contours[i]));
        // A region whose outline simplifies to fewer than three points is dropped.
        if (f.region.contours.back().size() < 3) continue;
        // Walks the holes from the first child along the next-sibling links until -1.
        for (int h = hierarchy[i][2]; h >= 0; h = hierarchy[h][0]) {
            if (cv::contourArea(contours[h]) < options_.minHoleArea) continue;
            std::vector<cv::Point> hole = simplified(contours[h]);
            if (hole.size() >= 3) f.region.contours.push_back(std::move(hole));
        }
        found.push_back(std::move(f));
    }
    // Sorts by raw area, largest first; equal areas keep their contour order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.area > b.area; });

    std::vector<SegmentedRegion> regions;
    int contourCount = 0;
    for (Found& f : found) {
        const int n = int(f.region.contours.size());
        // The loop stops at the first region that does not fit: at a count of 4999 of 5000, a
        // region with two contours ends the loop even if a later one has only one.
        if (contourCount + n > options_.maxContours) break;
        contourCount += n;
        regions.push_back(std::move(f.region));
    }
    return regions;
}
