// The segment palette: hues spread by the golden ratio, shifted by i / n so that palettes of
// different lengths differ.
#include "analysis/SegmentationResults.h"

#include <cmath>

// Converts HSV to RGB with fixed value and saturation; colour i takes the hue fract(i·0.618034 +
// i/n). For n = 4 and i = 1, the hue is fract(0.618 + 0.25) = 0.868 and h6 = 5.21, which gives
// sector 5, so the colour is {0.95, 0.1425, 0.782}.
std::vector<SegmentColor> makeSegmentPalette(std::int32_t n) {
    std::vector<SegmentColor> palette;
    if (n <= 0) return palette;
    palette.reserve(static_cast<std::size_t>(n));
    const float v = 0.95f;
    const float s = 0.85f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float h = static_cast<float>(std::fmod(
            static_cast<float>(i) * 0.618034f + static_cast<float>(i) / static_cast<float>(n), 1.0f));
        const float h6 = h * 6.0f;
        const int sector = static_cast<int>(h6);
        const float f = h6 - static_cast<float>(sector);
        // Within a sector, p is the lowest channel, q falls as f rises and t rises with f.
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        SegmentColor color{};
        // The % 6 folds a sector of 6, reached when h6 rounds up to 6.0, back to sector 0.
        switch (sector % 6) {
        case 0:
            color = {v, t, p, 1.0f};
            break;
        case 1:
            color = {q, v, p, 1.0f};
            break;
        case 2:
            color = {p, v, t, 1.0f};
            break;
        case 3:
            color = {p, q, v, 1.0f};
            break;
        case 4:
            color = {t, p, v, 1.0f};
            break;
        default:
            color = {v, p, q, 1.0f};
            break;
        }
        palette.push_back(color);
    }
    return palette;
}

// A negative k yields the single colour of a one-colour palette, hue 0: {0.95, 0.1425, 0.1425}. A
// k past the end builds k + 1 colours, so the cost grows with k.
SegmentColor segmentColor(const std::vector<SegmentColor>& palette, std::int32_t k) {
    if (k >= 0 && static_cast<std::size_t>(k) < palette.size()) return palette[static_cast<std::size_t>(k)];
    return makeSegmentPalette(k < 0 ? 1 : k + 1).back();
}
