#pragma once
// The two cleaning filters of the analysis tools, over plain point arrays: a voxel-grid downsample
// (one averaged point per occupied voxel; the denoise dialog's sibling "降采样" and the pre-step of
// plane and cylinder segmentation) and a grid-based statistical outlier removal ("去噪").
//
// Frames and units: positions are metres in whatever frame the caller keeps (the scene frame for
// cloud nodes); the filters never move a point. Colours are bytes 0..255; intensities are the raw
// values of the intensity attribute (the LAS scale).
//
// Non-finite input: a point with a NaN or infinite coordinate has no voxel and no grid cell. The
// downsample skips it (counted in `skipped`); the outlier removal drops it (counted in `removed`).
//
// Threads: both functions use every core this process may run on (or FilterOptions::threads) inside
// one call and return the same result whatever the thread count. They share no state, so they may run
// on any thread, several at once. Progress is reported on the calling thread only.
#include "common/Progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace analysis {

// Read-only view of the points to filter; the arrays stay the caller's.
struct PointArraysView {
    const float* xyz = nullptr;               // x, y, z of each point, metres
    const std::uint8_t* rgb = nullptr;        // r, g, b of each point; null: every point white
    const std::uint32_t* intensity = nullptr; // one value per point; null: the points carry none
    std::size_t count = 0;
};

// Read-only view of points kept in another library's point records (`stride` bytes each): a record's
// x, y, z are consecutive floats at `xyzOffset` bytes into it, its red, green and blue bytes at
// `rgbOffset`. The records stay the caller's; the points carry no intensities.
struct PointRecordsView {
    const std::uint8_t* records = nullptr;
    std::size_t count = 0;
    std::size_t stride = 0;
    std::size_t xyzOffset = 0;
    std::size_t rgbOffset[3] = {0, 0, 0};
};

// Points a filter made. `rgb` always holds three bytes per point; `intensity` one value per point
// when the input had intensities, else it is empty.
struct PointArrays {
    std::vector<float> xyz;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint32_t> intensity;

    std::size_t size() const { return xyz.size() / 3; }
    PointArraysView view() const {
        return {xyz.data(), rgb.data(), intensity.empty() ? nullptr : intensity.data(), size()};
    }
};

struct FilterOptions {
    // Worker threads; 0: as many as the processors this process may run on.
    unsigned int threads = 0;
    // Reports the fraction done (0..1) between the stages of a run, on the calling thread. A step
    // that returns false asks the run to stop: it then returns at the next stage with `stopped` set
    // and no points.
    morvane::Progress progress;
};

struct VoxelDownsampleResult {
    PointArrays points;
    std::uint64_t before = 0;  // points given
    std::uint64_t after = 0;   // points returned
    std::uint64_t skipped = 0; // points without a voxel (non-finite, or beyond 2^62 voxels from 0)
    bool stopped = false;
};

// One point per occupied voxel of edge `leafSize` (metres), voxel (floor(x / leaf), floor(y / leaf),
// floor(z / leaf)) with the quotients in single precision: a point on a voxel face belongs to the
// upper voxel. The voxel is identified by its exact index triple, so distinct voxels never merge.
// The point is the mean of the voxel's points (summed in double), its colour the mean of their
// colours truncated to bytes, its intensity the mean of theirs rounded to the nearest integer.
// Output order: by voxel index z, then y, then x (ascending). With no points, or a leaf size that is
// not above 0, the output is a copy of the input (after = before).
VoxelDownsampleResult voxelDownsample(const PointArraysView& points, float leafSize,
                                      const FilterOptions& options = {});
// The same on point records, read in place: for tens of millions of points a copy into arrays would
// cost about what the filter does.
VoxelDownsampleResult voxelDownsample(const PointRecordsView& points, float leafSize,
                                      const FilterOptions& options = {});

struct OutlierRemovalResult {
    PointArrays points;        // the kept points, in input order
    std::uint64_t removed = 0; // points given minus points kept (non-finite points included)
    std::uint64_t nonFinite = 0;
    float cellSize = 0.0f;     // edge of the counting grid's cells, metres
    std::uint64_t cells = 0;   // cells of the counting grid
    bool cellsBounded = false; // the cell was enlarged to keep the grid within maxOutlierGridCells
    double threshold = 0.0;    // neighbour count a point needs to stay
    bool stopped = false;
};

// The grid's cell count never exceeds this for n points: beyond it the cell is enlarged.
std::uint64_t maxOutlierGridCells(std::uint64_t points);

// Statistical outlier removal on a counting grid. The cell edge is cbrt(meanK) times the mean point
// spacing of the bounding box (cbrt(volume / n), a volume of 0 counting as 1 m^3), so a cell of a
// uniformly filled box holds about meanK points. A point's neighbour count is the number of points
// in its cell and the 26 around it. From the counts of a sample (every point for n <= 100000, else
// every (n / 100000)-th) come their mean and population standard deviation; a point stays when its
// count is at least max(1, mean - deviationMultiplier * sd). A flat or very wide cloud whose grid
// would exceed maxOutlierGridCells gets larger cells instead.
OutlierRemovalResult removeStatisticalOutliers(const PointArraysView& points, int meanK,
                                               double deviationMultiplier, const FilterOptions& options = {});

} // namespace analysis
