/*
 * Computes the x/y extent and the mean height of canvas point lists, leaving out any point with a
 * NaN or infinite coordinate.
 */
#include "CanvasPoints.h"

#include <algorithm>

namespace draw2d {

CanvasExtent extentOf(const CanvasPointList& points) {
    CanvasExtent e;
    for (const CanvasPoint& p : points) {
        if (!p.allFinite()) continue;
        // The first finite point seeds both bounds. A list with no finite point keeps empty set to
        // true and zero bounds.
        if (e.empty) {
            e.minX = e.maxX = p.x();
            e.minY = e.maxY = p.y();
            e.empty = false;
            continue;
        }
        e.minX = std::min<double>(e.minX, p.x());
        e.maxX = std::max<double>(e.maxX, p.x());
        e.minY = std::min<double>(e.minY, p.y());
        e.maxY = std::max<double>(e.maxY, p.y());
    }
    return e;
}

double meanHeight(const CanvasPointList& points) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const CanvasPoint& p : points) {
        if (!p.allFinite()) continue;
        sum += p.z();
        ++count;
    }
    return count ? sum / double(count) : 0.0;
}

} // namespace draw2d
