#include "analysis/ScreenPolygonCut.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace analysis {
namespace {

// Work below this many points runs on the calling thread: starting threads costs more.
constexpr std::ptrdiff_t ParallelThreshold = 1 << 16;

template <std::size_t Size>
void gatherFixed(const unsigned char* source, const std::vector<std::uint32_t>& kept,
                 unsigned char* destination) {
    const auto n = static_cast<std::ptrdiff_t>(kept.size());
#pragma omp parallel for schedule(static) if (n >= ParallelThreshold)
    for (std::ptrdiff_t i = 0; i < n; ++i)
        std::memcpy(destination + static_cast<std::size_t>(i) * Size, source + std::size_t(kept[i]) * Size,
                    Size);
}

} // namespace

bool pointInPolygon(double px, double py, const ScreenPolygon& polygon) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = polygon[i].x, yi = polygon[i].y;
        const double xj = polygon[j].x, yj = polygon[j].y;
        if ((yi > py) != (yj > py) && px < (xi - xj) * (py - yj) / (yi - yj) + xj) inside = !inside;
    }
    return inside;
}

bool projectToWindow(const double p[3], const Matrix4& m, ScreenPoint& out) {
    const double w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    if (!(w > 0.0)) return false;
    out.x = (p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12]) / w;
    out.y = (p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13]) / w;
    return true;
}

std::vector<std::uint32_t> selectByScreenPolygon(const float* xyz, std::size_t count,
                                                 const std::array<double, 3>& offset, const Matrix4& m,
                                                 const ScreenPolygon& polygon, bool keepInside) {
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("selectByScreenPolygon: more points than 32-bit indices can hold");
    // One flag per point in parallel, then one pass that lists the kept ones in order.
    std::vector<std::uint8_t> keep(count);
    const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static) if (n >= ParallelThreshold)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const float* v = xyz + 3 * i;
        const double p[3] = {offset[0] + v[0], offset[1] + v[1], offset[2] + v[2]};
        ScreenPoint s;
        const bool inside = projectToWindow(p, m, s) && pointInPolygon(s.x, s.y, polygon);
        keep[i] = inside == keepInside;
    }
    std::size_t kept = 0;
    for (std::uint8_t k : keep)
        kept += k;
    std::vector<std::uint32_t> indices;
    indices.reserve(kept);
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i]) indices.push_back(static_cast<std::uint32_t>(i));
    return indices;
}

void gatherElements(const void* source, std::size_t elementSize, const std::vector<std::uint32_t>& kept,
                    void* destination) {
    const auto* from = static_cast<const unsigned char*>(source);
    auto* to = static_cast<unsigned char*>(destination);
    switch (elementSize) {
    case 1:
        return gatherFixed<1>(from, kept, to);
    case 2:
        return gatherFixed<2>(from, kept, to);
    case 4:
        return gatherFixed<4>(from, kept, to);
    case 8:
        return gatherFixed<8>(from, kept, to);
    case 12:
        return gatherFixed<12>(from, kept, to);
    case 16:
        return gatherFixed<16>(from, kept, to);
    case 24:
        return gatherFixed<24>(from, kept, to);
    case 32:
        return gatherFixed<32>(from, kept, to);
    default:
        break;
    }
    const auto n = static_cast<std::ptrdiff_t>(kept.size());
#pragma omp parallel for schedule(static) if (n >= ParallelThreshold)
    for (std::ptrdiff_t i = 0; i < n; ++i)
        std::memcpy(to + static_cast<std::size_t>(i) * elementSize, from + std::size_t(kept[i]) * elementSize,
                    elementSize);
}

} // namespace analysis
