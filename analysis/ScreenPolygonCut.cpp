#include "analysis/ScreenPolygonCut.h"

#include "common/LargeColumn.h"

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

// The window box of a polygon, widened by a margin that covers the rounding of the crossing
// abscissa: a point outside it cannot be inside the polygon, so the edge walk can be skipped without
// changing any result.
struct Box {
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    explicit Box(const ScreenPolygon& polygon) {
        if (polygon.empty()) return;
        xMin = xMax = polygon.front().x;
        yMin = yMax = polygon.front().y;
        for (const ScreenPoint& p : polygon) {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            yMin = std::min(yMin, p.y);
            yMax = std::max(yMax, p.y);
        }
        const double margin = 1e-6 * (1.0 + std::max({std::abs(xMin), std::abs(xMax)}));
        xMin -= margin;
        xMax += margin;
    }
    // Rows below the lowest vertex or at or above the highest toggle no edge, exactly.
    bool excludes(double x, double y) const { return !(y >= yMin && y < yMax && x >= xMin && x <= xMax); }
};

// The crossing test of one polygon for many points: the polygon's vertex heights cut the plane into
// horizontal bands, and a point's row meets exactly the edges that span its band, so only those are
// walked. The set of edges toggled is the crossing test's own, (yi > py) != (yj > py), because every
// yi is one of the band limits; the crossing abscissa is computed in the same form, so every point
// gets the crossing test's answer. Polygons of many vertices (whose band lists would grow with the
// square of the count) are walked whole.
class BandedPolygon {
public:
    static constexpr std::size_t MaxVertices = 64;

    explicit BandedPolygon(const ScreenPolygon& polygon) : polygon_(polygon) {
        const std::size_t n = polygon.size();
        if (n < 3 || n > MaxVertices) return;
        for (const ScreenPoint& p : polygon)
            limits_.push_back(p.y);
        std::sort(limits_.begin(), limits_.end());
        limits_.erase(std::unique(limits_.begin(), limits_.end()), limits_.end());
        if (limits_.size() < 2) return; // all vertices on one row: no inside
        bandStart_.push_back(0);
        for (std::size_t band = 0; band + 1 < limits_.size(); ++band) {
            const double above = limits_[band + 1];
            for (std::size_t i = 0, j = n - 1; i < n; j = i++)
                if ((polygon[i].y >= above) != (polygon[j].y >= above))
                    edges_.push_back({polygon[i].x, polygon[i].y, polygon[j].x, polygon[j].y});
            bandStart_.push_back(edges_.size());
        }
        banded_ = true;
    }

    bool contains(double px, double py) const {
        if (!banded_) return pointInPolygon(px, py, polygon_);
        if (!(py >= limits_.front() && py < limits_.back())) return false;
        const std::size_t band =
            std::size_t(std::upper_bound(limits_.begin(), limits_.end(), py) - limits_.begin()) - 1;
        bool inside = false;
        for (std::size_t e = bandStart_[band]; e < bandStart_[band + 1]; ++e) {
            const Edge& edge = edges_[e];
            if (px < (edge.xi - edge.xj) * (py - edge.yj) / (edge.yi - edge.yj) + edge.xj) inside = !inside;
        }
        return inside;
    }

private:
    struct Edge {
        double xi, yi, xj, yj;
    };
    const ScreenPolygon& polygon_;
    bool banded_ = false;
    std::vector<double> limits_;         // distinct vertex heights, ascending
    std::vector<std::size_t> bandStart_; // edges of band k: edges_[bandStart_[k], bandStart_[k + 1])
    std::vector<Edge> edges_;
};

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

PointSelection selectByScreenPolygon(const float* xyz, std::size_t count, const std::array<double, 3>& offset,
                                     const Matrix4& m, const ScreenPolygon& polygon, bool keepInside) {
    PointSelection selection;
    selection.keep.resize(count);
    const std::size_t chunks = (count + PointSelection::ChunkSize - 1) / PointSelection::ChunkSize;
    std::vector<std::size_t> kept(chunks, 0);
    const Box box(polygon);
    const BandedPolygon banded(polygon);
    const bool hasInside = polygon.size() >= 3;
    std::uint8_t* keep = selection.keep.data();
    // Dynamic scheduling: other programs may hold some of the cores.
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1)
    for (std::ptrdiff_t c = 0; c < static_cast<std::ptrdiff_t>(chunks); ++c) {
        const std::size_t begin = std::size_t(c) * PointSelection::ChunkSize;
        const std::size_t end = std::min(count, begin + PointSelection::ChunkSize);
        std::size_t n = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const float* v = xyz + 3 * i;
            const double p[3] = {offset[0] + v[0], offset[1] + v[1], offset[2] + v[2]};
            ScreenPoint s;
            const bool inside =
                hasInside && projectToWindow(p, m, s) && !box.excludes(s.x, s.y) && banded.contains(s.x, s.y);
            keep[i] = inside == keepInside;
            n += keep[i];
        }
        kept[std::size_t(c)] = n;
    }
    selection.chunkStart.resize(chunks + 1, 0);
    for (std::size_t c = 0; c < chunks; ++c)
        selection.chunkStart[c + 1] = selection.chunkStart[c] + kept[c];
    return selection;
}

PointSelection PointSelection::fromFlags(std::vector<std::uint8_t> flags) {
    PointSelection selection;
    selection.keep = std::move(flags);
    const std::size_t count = selection.keep.size();
    const std::size_t chunks = (count + ChunkSize - 1) / ChunkSize;
    selection.chunkStart.assign(chunks + 1, 0);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t n = 0;
        for (std::size_t i = c * ChunkSize; i < std::min(count, (c + 1) * ChunkSize); ++i) {
            selection.keep[i] = selection.keep[i] ? 1 : 0;
            n += selection.keep[i];
        }
        selection.chunkStart[c + 1] = selection.chunkStart[c] + n;
    }
    return selection;
}

std::vector<std::uint32_t> keptIndices(const PointSelection& selection) {
    std::vector<std::uint32_t> indices;
    morvane::reserveColumn(indices, selection.kept());
    indices.resize(selection.kept());
    const std::uint8_t* keep = selection.keep.data();
    std::uint32_t* out = indices.data();
    const std::size_t count = selection.count();
    const auto chunks =
        static_cast<std::ptrdiff_t>(selection.chunkStart.empty() ? 0 : selection.chunkStart.size() - 1);
#pragma omp parallel for schedule(dynamic, 1) if (chunks > 1)
    for (std::ptrdiff_t c = 0; c < chunks; ++c) {
        const std::size_t begin = std::size_t(c) * PointSelection::ChunkSize;
        const std::size_t end = std::min(count, begin + PointSelection::ChunkSize);
        // Every index is written and the position moves on for kept points only: no branch to miss.
        std::uint32_t* to = out + selection.chunkStart[std::size_t(c)];
        const std::uint32_t* last = out + selection.chunkStart[std::size_t(c) + 1];
        for (std::size_t i = begin; i < end && to < last; ++i) {
            *to = static_cast<std::uint32_t>(i);
            to += keep[i];
        }
    }
    return indices;
}

} // namespace analysis
