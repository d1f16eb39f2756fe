// The voxel downsample and the grid outlier removal over point arrays (see CloudFilters.h).
//
// Both are a few passes over the points, each cut into one contiguous chunk per worker. A pass
// writes only its own chunk's entries, or entries whose places an earlier pass counted out per
// chunk, so the result does not depend on how many workers ran.
#include "CloudFilters.h"

#include "common/LargeColumn.h"
#include "common/ParallelChunks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace analysis {
namespace {

constexpr std::size_t kMinChunk = 1 << 14; // points; below this a second worker costs more than it saves

using morvane::chunkBegin;
using morvane::forEachChunkOf;
using morvane::processorCount;
using morvane::scratchColumn;
using morvane::ScratchColumn;

// The chunks a pass over `count` entries is cut into: one per worker, none shorter than kMinChunk.
unsigned int chunkCount(std::size_t count, const FilterOptions& options) {
    const unsigned int workers = std::clamp(options.threads ? options.threads : processorCount(), 1u, 256u);
    const std::size_t byLength = std::max<std::size_t>(1, count / kMinChunk);
    return static_cast<unsigned int>(std::min<std::size_t>(workers, byLength));
}

// Where each chunk's share of an output begins, when chunk c's share is countIn(begin, end) entries:
// offsets[c] for chunk c, offsets[chunks] the total.
template <class CountIn>
std::vector<std::size_t> chunkOffsets(std::size_t count, unsigned int chunks, const CountIn& countIn) {
    std::vector<std::size_t> offsets(chunks + 1, 0);
    forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
        offsets[c + 1] = countIn(begin, end);
    });
    for (unsigned int c = 0; c < chunks; ++c)
        offsets[c + 1] += offsets[c];
    return offsets;
}

bool report(const FilterOptions& options, int percent) {
    return options.progress.report(percent / 100.0);
}

PointArrays copyOf(const PointArraysView& points) {
    PointArrays out;
    out.xyz.assign(points.xyz, points.xyz + 3 * points.count);
    if (points.rgb)
        out.rgb.assign(points.rgb, points.rgb + 3 * points.count);
    else
        out.rgb.assign(3 * points.count, 255);
    if (points.intensity) out.intensity.assign(points.intensity, points.intensity + points.count);
    return out;
}

bool finitePoint(const float* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The downsample's input, read in place: packed arrays ...
struct PackedPoints {
    PointArraysView view;

    std::size_t size() const { return view.xyz ? view.count : 0; }
    const float* xyz(std::size_t i) const { return view.xyz + 3 * i; }
    bool hasColour() const { return view.rgb != nullptr; }
    std::uint8_t colour(std::size_t i, int channel) const { return view.rgb[3 * i + channel]; }
    bool hasIntensity() const { return view.intensity != nullptr; }
    std::uint32_t intensity(std::size_t i) const { return view.intensity[i]; }
    PointArrays copy() const { return copyOf({view.xyz, view.rgb, view.intensity, size()}); }
};

// ... or another library's point records.
struct RecordPoints {
    PointRecordsView view;

    std::size_t size() const { return view.records ? view.count : 0; }
    const float* xyz(std::size_t i) const {
        return reinterpret_cast<const float*>(view.records + i * view.stride + view.xyzOffset);
    }
    bool hasColour() const { return true; }
    std::uint8_t colour(std::size_t i, int channel) const {
        return view.records[i * view.stride + view.rgbOffset[channel]];
    }
    bool hasIntensity() const { return false; }
    std::uint32_t intensity(std::size_t) const { return 0; }
    PointArrays copy() const {
        PointArrays out;
        const std::size_t count = size();
        out.xyz.resize(3 * count);
        out.rgb.resize(3 * count);
        for (std::size_t i = 0; i < count; ++i)
            for (int a = 0; a < 3; ++a) {
                out.xyz[3 * i + a] = xyz(i)[a];
                out.rgb[3 * i + a] = colour(i, a);
            }
        return out;
    }
};

// ---- voxel downsample ----

// The voxel index of one coordinate, or false when it has none: the quotient is computed in single
// precision as the display frame is, and its floor must fit well inside 64 bits (converting a NaN
// or an out-of-range float to an integer is undefined).
bool voxelIndex(float coordinate, float leaf, std::int64_t& index) {
    const float quotient = std::floor(coordinate / leaf);
    if (!(std::fabs(quotient) <= 4.6e18f)) return false; // NaN fails too; 2^62 is 4.61e18
    index = static_cast<std::int64_t>(quotient);
    return true;
}

bool voxelOf(const float* p, float leaf, std::int64_t (&index)[3]) {
    return voxelIndex(p[0], leaf, index[0]) && voxelIndex(p[1], leaf, index[1]) &&
           voxelIndex(p[2], leaf, index[2]);
}

int bitWidth(std::uint64_t value) {
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Sorts keys ascending, carrying `order` along; equal keys keep their relative order (LSD radix
// sort on the low `bits` bits, every pass split over the chunks).
template <class Key>
void radixSort(ScratchColumn<Key>& keys, ScratchColumn<std::uint32_t>& order, int bits, unsigned int chunks,
               const std::function<void(int pass, int passes)>& afterPass) {
    if (bits <= 0) return;
    const std::size_t count = keys.size();
    const int passes = (bits + 10) / 11;
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t radix = std::size_t(1) << digitBits;
    const Key mask = static_cast<Key>(radix - 1);
    // Every pass writes each entry of the outputs once.
    ScratchColumn<Key> keysOut = scratchColumn<Key>(count);
    ScratchColumn<std::uint32_t> orderOut = scratchColumn<std::uint32_t>(count);
    std::vector<std::size_t> place(std::size_t(chunks) * radix);
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = pass * digitBits;
        std::fill(place.begin(), place.end(), 0);
        forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
            std::size_t* histogram = place.data() + std::size_t(c) * radix;
            for (std::size_t i = begin; i < end; ++i)
                ++histogram[(keys[i] >> shift) & mask];
        });
        std::size_t next = 0;
        for (std::size_t digit = 0; digit < radix; ++digit)
            for (unsigned int c = 0; c < chunks; ++c) {
                std::size_t& slot = place[std::size_t(c) * radix + digit];
                const std::size_t n = slot;
                slot = next;
                next += n;
            }
        forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
            std::size_t* slots = place.data() + std::size_t(c) * radix;
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t to = slots[(keys[i] >> shift) & mask]++;
                keysOut[to] = keys[i];
                orderOut[to] = order[i];
            }
        });
        keys.swap(keysOut);
        order.swap(orderOut);
        if (afterPass) afterPass(pass, passes);
    }
}

// Averages the runs of `order` that `sameVoxel(a, b)` joins (positions a < b, adjacent) into one
// output point each, in run order.
template <class Points, class SameVoxel>
void averageRuns(const Points& points, const ScratchColumn<std::uint32_t>& order, unsigned int chunks,
                 const SameVoxel& sameVoxel, PointArrays& out) {
    const std::size_t count = order.size();
    auto isStart = [&](std::size_t position) { return position == 0 || !sameVoxel(position - 1, position); };
    const std::vector<std::size_t> firstOutput =
        chunkOffsets(count, chunks, [&](std::size_t begin, std::size_t end) {
            std::size_t starts = 0;
            for (std::size_t p = begin; p < end; ++p)
                starts += isStart(p);
            return starts;
        });
    const std::size_t voxels = firstOutput[chunks];
    // Fresh pages faulted in by all cores first: the zero fill of resize then only clears them.
    morvane::reserveColumn(out.xyz, 3 * voxels);
    morvane::reserveColumn(out.rgb, 3 * voxels);
    if (points.hasIntensity()) morvane::reserveColumn(out.intensity, voxels);
    out.xyz.resize(3 * voxels);
    out.rgb.resize(3 * voxels);
    if (points.hasIntensity()) out.intensity.resize(voxels);
    forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
        std::size_t next = firstOutput[c];
        std::size_t p = begin;
        while (p < end && !isStart(p))
            ++p;
        while (p < end) {
            double sum[3] = {0, 0, 0}, colour[3] = {0, 0, 0}, intensity = 0;
            std::size_t members = 0;
            do {
                const std::size_t i = order[p];
                const float* xyz = points.xyz(i);
                sum[0] += xyz[0];
                sum[1] += xyz[1];
                sum[2] += xyz[2];
                if (points.hasColour()) {
                    colour[0] += points.colour(i, 0);
                    colour[1] += points.colour(i, 1);
                    colour[2] += points.colour(i, 2);
                }
                if (points.hasIntensity()) intensity += points.intensity(i);
                ++members;
                ++p;
            } while (p < count && !isStart(p));
            const double n = double(members);
            for (int a = 0; a < 3; ++a) {
                out.xyz[3 * next + a] = static_cast<float>(sum[a] / n);
                out.rgb[3 * next + a] =
                    points.hasColour() ? static_cast<std::uint8_t>(int(colour[a] / n)) : 255;
            }
            if (points.hasIntensity())
                out.intensity[next] = static_cast<std::uint32_t>(std::llround(intensity / n));
            ++next;
        }
    });
}

// ---- outlier removal ----

// Edge lengths of the grid for a cell size: at least one cell per axis. Returned as doubles, so an
// absurd count stays a number that the bound can reject.
struct GridShape {
    double nx = 1, ny = 1, nz = 1;
    double cells() const { return nx * ny * nz; }
};

double cellsAlong(float minimum, float maximum, float cell) {
    const float extent = maximum - minimum;
    double quotient =
        std::isfinite(extent) ? double(extent / cell) : (double(maximum) - double(minimum)) / cell;
    if (std::isnan(quotient)) quotient = 1.0; // an infinite extent over an infinite cell: one cell
    return std::max(1.0, std::ceil(quotient));
}

// The cell of a coordinate along one axis, truncated and clamped into 0 .. cells - 1.
std::uint64_t cellAlong(float value, float minimum, float cell, std::uint64_t cells) {
    const float quotient = (value - minimum) / cell;
    if (!(quotient < float(cells))) return cells - 1; // also an overflowing difference
    if (!(quotient > 0.0f)) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(quotient), cells - 1);
}

template <class Points>
VoxelDownsampleResult downsample(const Points& points, float leafSize, const FilterOptions& options) {
    VoxelDownsampleResult result;
    const std::size_t count = points.size();
    result.before = count;
    if (count == 0 || !(leafSize > 0.0f)) {
        result.points = points.copy();
        result.after = count;
        return result;
    }
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("voxelDownsample: more points than 2^32 - 1");
    if (!report(options, 0)) return result.stopped = true, result;

    // Pass 1: the range of voxel indices, and the points that have a voxel per chunk.
    const unsigned int chunks = chunkCount(count, options);
    struct ChunkRange {
        std::int64_t low[3] = {std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::max()};
        std::int64_t high[3] = {std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::min()};
        std::size_t keyed = 0;
    };
    std::vector<ChunkRange> ranges(chunks);
    forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
        ChunkRange range;
        for (std::size_t i = begin; i < end; ++i) {
            std::int64_t v[3];
            if (!voxelOf(points.xyz(i), leafSize, v)) continue;
            for (int a = 0; a < 3; ++a) {
                range.low[a] = std::min(range.low[a], v[a]);
                range.high[a] = std::max(range.high[a], v[a]);
            }
            ++range.keyed;
        }
        ranges[c] = range;
    });
    ChunkRange all;
    std::vector<std::size_t> firstKeyed(chunks + 1, 0);
    for (unsigned int c = 0; c < chunks; ++c) {
        for (int a = 0; a < 3; ++a) {
            all.low[a] = std::min(all.low[a], ranges[c].low[a]);
            all.high[a] = std::max(all.high[a], ranges[c].high[a]);
        }
        firstKeyed[c + 1] = firstKeyed[c] + ranges[c].keyed;
    }
    const std::size_t keyed = firstKeyed[chunks];
    result.skipped = count - keyed;
    if (keyed == 0) return result;
    if (!report(options, 10)) return result.stopped = true, result;

    // The index triple relative to its minimum, packed into 32 or 64 bits when it fits: then the key
    // is exact and sorting it orders the voxels by z, y, x. The narrower key halves what the sort
    // moves.
    int width[3];
    for (int a = 0; a < 3; ++a)
        width[a] = bitWidth(static_cast<std::uint64_t>(all.high[a]) - static_cast<std::uint64_t>(all.low[a]));
    const int keyBits = width[0] + width[1] + width[2];

    // The temporaries below are written whole by the passes that fill them.
    ScratchColumn<std::uint32_t> order = scratchColumn<std::uint32_t>(keyed);
    const unsigned int keyChunks = chunkCount(keyed, options);
    // Sorts by the key and averages the runs of equal keys; false when a stop was asked.
    auto sortByKey = [&](auto zero) {
        using Key = decltype(zero);
        ScratchColumn<Key> keys = scratchColumn<Key>(keyed);
        forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
            std::size_t next = firstKeyed[c];
            for (std::size_t i = begin; i < end; ++i) {
                std::int64_t v[3];
                if (!voxelOf(points.xyz(i), leafSize, v)) continue;
                const std::uint64_t x = std::uint64_t(v[0]) - std::uint64_t(all.low[0]);
                const std::uint64_t y = std::uint64_t(v[1]) - std::uint64_t(all.low[1]);
                const std::uint64_t z = std::uint64_t(v[2]) - std::uint64_t(all.low[2]);
                // Shifts by 64 are undefined: a zero-width axis contributes nothing.
                std::uint64_t key = x;
                if (width[1]) key |= y << width[0];
                if (width[2]) key |= z << (width[0] + width[1]);
                keys[next] = static_cast<Key>(key);
                order[next] = static_cast<std::uint32_t>(i);
                ++next;
            }
        });
        if (!report(options, 25)) return false;
        bool stop = false;
        radixSort(keys, order, keyBits, keyChunks, [&](int pass, int passes) {
            if (!stop) stop = !report(options, 25 + 50 * (pass + 1) / passes);
        });
        if (stop) return false;
        averageRuns(
            points, order, keyChunks, [&keys](std::size_t a, std::size_t b) { return keys[a] == keys[b]; },
            result.points);
        return true;
    };
    if (keyBits <= 64) {
        if (!(keyBits <= 32 ? sortByKey(std::uint32_t(0)) : sortByKey(std::uint64_t(0))))
            return result.stopped = true, result;
    } else {
        // Indices spread over more than 2^64 voxels in all (leaf sizes far below the cloud's extent):
        // the triples themselves are sorted.
        ScratchColumn<std::int64_t> triples = scratchColumn<std::int64_t>(3 * keyed);
        forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
            std::size_t next = firstKeyed[c];
            for (std::size_t i = begin; i < end; ++i) {
                std::int64_t v[3];
                if (!voxelOf(points.xyz(i), leafSize, v)) continue;
                std::copy(v, v + 3, &triples[3 * next]);
                order[next] = static_cast<std::uint32_t>(next);
                ++next;
            }
        });
        auto less = [&triples](std::uint32_t a, std::uint32_t b) {
            const std::int64_t* p = &triples[3 * std::size_t(a)];
            const std::int64_t* q = &triples[3 * std::size_t(b)];
            if (p[2] != q[2]) return p[2] < q[2];
            if (p[1] != q[1]) return p[1] < q[1];
            if (p[0] != q[0]) return p[0] < q[0];
            return a < b;
        };
        std::sort(order.begin(), order.end(), less);
        if (!report(options, 75)) return result.stopped = true, result;
        // `order` holds positions among the keyed points; map them to input indices.
        ScratchColumn<std::uint32_t> input = scratchColumn<std::uint32_t>(keyed);
        forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
            std::size_t next = firstKeyed[c];
            for (std::size_t i = begin; i < end; ++i) {
                std::int64_t v[3];
                if (voxelOf(points.xyz(i), leafSize, v)) input[next++] = static_cast<std::uint32_t>(i);
            }
        });
        const ScratchColumn<std::uint32_t> sortedTriples(order);
        for (std::uint32_t& position : order)
            position = input[position];
        averageRuns(
            points, order, keyChunks,
            [&](std::size_t a, std::size_t b) {
                const std::int64_t* p = &triples[3 * std::size_t(sortedTriples[a])];
                const std::int64_t* q = &triples[3 * std::size_t(sortedTriples[b])];
                return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
            },
            result.points);
    }
    result.after = result.points.size();
    report(options, 100);
    return result;
}

} // namespace

VoxelDownsampleResult voxelDownsample(const PointArraysView& points, float leafSize,
                                      const FilterOptions& options) {
    return downsample(PackedPoints{points}, leafSize, options);
}

VoxelDownsampleResult voxelDownsample(const PointRecordsView& points, float leafSize,
                                      const FilterOptions& options) {
    return downsample(RecordPoints{points}, leafSize, options);
}

std::uint64_t maxOutlierGridCells(std::uint64_t points) {
    return std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t(1) << 16, points), std::uint64_t(1)
                                                                                                << 26);
}

OutlierRemovalResult removeStatisticalOutliers(const PointArraysView& points, int meanK,
                                               double deviationMultiplier, const FilterOptions& options) {
    OutlierRemovalResult result;
    const std::size_t count = points.xyz ? points.count : 0;
    if (count == 0) return result;
    if (count > std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("removeStatisticalOutliers: more points than 2^32 - 2");
    if (!report(options, 0)) return result.stopped = true, result;

    // Bounding box of the finite points, in single precision.
    const unsigned int chunks = chunkCount(count, options);
    struct ChunkBox {
        float low[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::infinity()};
        float high[3] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
        std::size_t finite = 0;
    };
    std::vector<ChunkBox> boxes(chunks);
    forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
        ChunkBox box;
        for (std::size_t i = begin; i < end; ++i) {
            const float* p = points.xyz + 3 * i;
            if (!finitePoint(p)) continue;
            for (int a = 0; a < 3; ++a) {
                box.low[a] = std::min(box.low[a], p[a]);
                box.high[a] = std::max(box.high[a], p[a]);
            }
            ++box.finite;
        }
        boxes[c] = box;
    });
    ChunkBox box;
    for (const ChunkBox& part : boxes) {
        for (int a = 0; a < 3; ++a) {
            box.low[a] = std::min(box.low[a], part.low[a]);
            box.high[a] = std::max(box.high[a], part.high[a]);
        }
        box.finite += part.finite;
    }
    result.nonFinite = count - box.finite;
    if (box.finite == 0) {
        result.removed = count;
        return result;
    }

    // Cell size: cbrt(meanK) times the mean spacing of the box's volume.
    float volume = ((box.high[1] - box.low[1]) * (box.high[0] - box.low[0])) * (box.high[2] - box.low[2]);
    if (!(volume > 0.0f)) volume = 1.0f;
    const float spacing = std::cbrt(volume / static_cast<float>(box.finite));
    float cell = std::max(spacing, std::cbrt(static_cast<float>(meanK)) * spacing);
    if (!(cell > 0.0f)) cell = std::numeric_limits<float>::min();
    GridShape shape;
    const double maxCells = double(maxOutlierGridCells(box.finite));
    for (;;) {
        shape = {cellsAlong(box.low[0], box.high[0], cell), cellsAlong(box.low[1], box.high[1], cell),
                 cellsAlong(box.low[2], box.high[2], cell)};
        if (shape.cells() <= maxCells) break;
        // Too many cells (a flat or very wide cloud): larger cells, until the grid fits.
        cell *= std::max(1.0625f, static_cast<float>(std::cbrt(shape.cells() / maxCells)));
        result.cellsBounded = true;
    }
    const std::uint64_t nx = std::uint64_t(shape.nx), ny = std::uint64_t(shape.ny),
                        nz = std::uint64_t(shape.nz);
    const std::uint64_t cells = nx * ny * nz;
    result.cellSize = cell;
    result.cells = cells;
    if (!report(options, 10)) return result.stopped = true, result;

    // The cell of every point (none for a non-finite one) and the points per cell.
    constexpr std::uint32_t kNoCell = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> cellOf(count);
    std::unique_ptr<std::atomic<std::uint32_t>[]> counts(new std::atomic<std::uint32_t>[cells]);
    for (std::uint64_t c = 0; c < cells; ++c)
        counts[c].store(0, std::memory_order_relaxed);
    forEachChunkOf(count, chunks, [&](unsigned int, std::size_t begin, std::size_t end) {
        // Scans run along surfaces, so neighbouring points mostly share a cell: count runs, not points.
        std::uint32_t runCell = kNoCell, run = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const float* p = points.xyz + 3 * i;
            std::uint32_t flat = kNoCell;
            if (finitePoint(p)) {
                const std::uint64_t ix = cellAlong(p[0], box.low[0], cell, nx);
                const std::uint64_t iy = cellAlong(p[1], box.low[1], cell, ny);
                const std::uint64_t iz = cellAlong(p[2], box.low[2], cell, nz);
                flat = static_cast<std::uint32_t>(ix + nx * ny * iz + nx * iy);
            }
            cellOf[i] = flat;
            if (flat != runCell) {
                if (run) counts[runCell].fetch_add(run, std::memory_order_relaxed);
                runCell = flat;
                run = 0;
            }
            if (flat != kNoCell) ++run;
        }
        if (run) counts[runCell].fetch_add(run, std::memory_order_relaxed);
    });
    if (!report(options, 40)) return result.stopped = true, result;

    // Neighbour counts per cell: the 3 x 3 x 3 box sum, one axis at a time.
    std::vector<std::uint32_t> sums(cells), scratch(cells);
    const unsigned int cellChunks = chunkCount(cells, options);
    forEachChunkOf(cells, cellChunks, [&](unsigned int, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const std::uint64_t ix = f % nx;
            std::uint32_t s = counts[f].load(std::memory_order_relaxed);
            if (ix > 0) s += counts[f - 1].load(std::memory_order_relaxed);
            if (ix + 1 < nx) s += counts[f + 1].load(std::memory_order_relaxed);
            scratch[f] = s;
        }
    });
    counts.reset();
    forEachChunkOf(cells, cellChunks, [&](unsigned int, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const std::uint64_t iy = (f / nx) % ny;
            std::uint32_t s = scratch[f];
            if (iy > 0) s += scratch[f - nx];
            if (iy + 1 < ny) s += scratch[f + nx];
            sums[f] = s;
        }
    });
    const std::uint64_t layer = nx * ny;
    forEachChunkOf(cells, cellChunks, [&](unsigned int, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const std::uint64_t iz = f / layer;
            std::uint32_t s = sums[f];
            if (iz > 0) s += sums[f - layer];
            if (iz + 1 < nz) s += sums[f + layer];
            scratch[f] = s;
        }
    });
    sums.swap(scratch);
    scratch = std::vector<std::uint32_t>();
    if (!report(options, 60)) return result.stopped = true, result;

    // Statistics of a strided sample of the counts.
    const std::size_t stride = count <= 100000 ? 1 : count / 100000;
    double total = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < count; i += stride)
        if (cellOf[i] != kNoCell) {
            total += sums[cellOf[i]];
            ++samples;
        }
    double threshold = 1.0;
    if (samples > 0) {
        const double mean = total / double(samples);
        double squares = 0;
        for (std::size_t i = 0; i < count; i += stride)
            if (cellOf[i] != kNoCell) {
                const double d = double(sums[cellOf[i]]) - mean;
                squares += d * d;
            }
        const double deviation = std::sqrt(squares / double(samples));
        threshold = std::max(1.0, mean - deviationMultiplier * deviation);
    }
    result.threshold = threshold;

    // The kept points, in input order.
    auto keep = [&](std::size_t i) { return cellOf[i] != kNoCell && double(sums[cellOf[i]]) >= threshold; };
    const std::vector<std::size_t> firstKept =
        chunkOffsets(count, chunks, [&](std::size_t begin, std::size_t end) {
            std::size_t kept = 0;
            for (std::size_t i = begin; i < end; ++i)
                kept += keep(i);
            return kept;
        });
    const std::size_t kept = firstKept[chunks];
    if (!report(options, 80)) return result.stopped = true, result;
    PointArrays& out = result.points;
    out.xyz.resize(3 * kept);
    out.rgb.resize(3 * kept);
    if (points.intensity) out.intensity.resize(kept);
    forEachChunkOf(count, chunks, [&](unsigned int c, std::size_t begin, std::size_t end) {
        std::size_t next = firstKept[c];
        for (std::size_t i = begin; i < end; ++i) {
            if (!keep(i)) continue;
            std::memcpy(&out.xyz[3 * next], points.xyz + 3 * i, 3 * sizeof(float));
            if (points.rgb)
                std::memcpy(&out.rgb[3 * next], points.rgb + 3 * i, 3);
            else
                out.rgb[3 * next] = out.rgb[3 * next + 1] = out.rgb[3 * next + 2] = 255;
            if (points.intensity) out.intensity[next] = points.intensity[i];
            ++next;
        }
    });
    result.removed = count - kept;
    report(options, 100);
    return result;
}

} // namespace analysis
