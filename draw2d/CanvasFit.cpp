/*
 * Computes the pixels-per-metre zoom that fits a drawing rectangle into a view. Missing or bad
 * sizes are replaced by fallbacks, and the result is clamped to the zoom limits.
 */
#include "CanvasFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace draw2d {

double fitViewScale(double pixels, double width, double height) {
    if (!std::isfinite(pixels) || pixels <= 0.0) pixels = 1.0;
    double s = std::numeric_limits<double>::infinity();
    if (std::isfinite(width) && width > 0.0) s = std::min(s, pixels / width);
    if (std::isfinite(height) && height > 0.0) s = std::min(s, pixels / height);
    if (!std::isfinite(s)) s = pixels; // a point-sized drawing: one metre across the view
    // Example: 800 pixels for a 20 × 10 m rectangle gives min(40, 80) = 40, and 0.9 · 40 = 36
    // pixels per metre.
    return std::clamp(0.9 * s, MinPixelsPerMetre, MaxPixelsPerMetre);
}

} // namespace draw2d
