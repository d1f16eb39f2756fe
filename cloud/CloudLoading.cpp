#include "CloudLoading.h"

#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include "common/LargeColumn.h"
#include "common/ParallelChunks.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cloud {

namespace {

// Points asked of the reader per block; the block's double columns are the only copy of the file's
// coordinates we hold.
constexpr std::size_t kBlockPoints = 1 << 16;

// Where the reader hands out parts of the file, the points after the first block are read on all
// cores, in stretches of this many points, when there are at least two of them.
constexpr std::size_t kStretchPoints = std::size_t(1) << 18;
// Points a part reads at a time: its buffers stay in the core's own cache, and they are small enough
// for the allocator to serve them from its pools. Larger ones come from the system afresh for every
// part, and giving them back stalls every core (each return flushes the others' address caches).
constexpr std::size_t kPartBlockPoints = std::size_t(1) << 11;

// Colour depth is decided by the Red values of the first this many points.
constexpr std::size_t kColourProbePoints = 100;

// The first points' raw colours wait here until their depth is known.
struct PendingColour {
    std::size_t index;
    std::uint16_t red, green, blue;
};

std::uint8_t colourByte(std::uint16_t value, bool sixteenBit) {
    return static_cast<std::uint8_t>(sixteenBit ? value >> 8 : value & 0xFF);
}

// Every point of [from, to) has finite coordinates.
bool allFinite(const pointio::PointBlock& block, std::size_t from, std::size_t to) {
    bool finite = true;
    for (std::size_t j = from; j < to; ++j)
        finite &= std::isfinite(block.x[j]) & std::isfinite(block.y[j]) & std::isfinite(block.z[j]);
    return finite;
}

// Where the points go, and how, once the scene shift and the colour depth are known.
struct StoreTarget {
    float* position;     // the block's positions
    std::uint8_t* slots; // its colour slots
    double sx, sy, sz;   // the scene shift
    bool withColour, withIntensity, sixteenBit;
};

constexpr std::size_t kSlotBytes = DisplayColumns::kSlotFloats * sizeof(float);

// Stores the points [from, to) of a block, all with finite coordinates, as entries dest, dest + 1,
// ... of the target, and widens [zLow, zHigh] by their Z: the same values as one point at a time, in
// loops the compiler can vectorise.
void storePoints(const StoreTarget& target, const pointio::PointBlock& block, std::size_t from,
                 std::size_t to, std::size_t dest, float& zLow, float& zHigh) {
    // Everything the loops use is local: the colour bytes are written through a byte pointer, which
    // may alias anything, and the compiler would reload each value after every byte otherwise.
    const std::size_t m = to - from;
    const double sx = target.sx, sy = target.sy, sz = target.sz;
    const double* const bx = block.x + from;
    const double* const by = block.y + from;
    const double* const bz = block.z + from;
    float* const out = target.position + 3 * dest;
    float low = zLow, high = zHigh;
    for (std::size_t k = 0; k < m; ++k) {
        const float z = static_cast<float>(bz[k] + sz);
        out[3 * k] = static_cast<float>(bx[k] + sx);
        out[3 * k + 1] = static_cast<float>(by[k] + sy);
        out[3 * k + 2] = z;
        low = std::min(low, z);
        high = std::max(high, z);
    }
    zLow = low;
    zHigh = high;
    std::uint8_t* const slot = target.slots + dest * kSlotBytes;
    if (target.withIntensity) {
        const float* const intensity = block.intensity + from;
        for (std::size_t k = 0; k < m; ++k)
            setSlotIntensity(slot + k * kSlotBytes, intensity[k]);
    }
    if (target.withColour) {
        const std::uint16_t* const red = block.red + from;
        const std::uint16_t* const green = block.green + from;
        const std::uint16_t* const blue = block.blue + from;
        const bool sixteen = target.sixteenBit;
        for (std::size_t k = 0; k < m; ++k)
            setSlotColour(slot + k * kSlotBytes, colourByte(red[k], sixteen), colourByte(green[k], sixteen),
                          colourByte(blue[k], sixteen));
    }
}

// Stores the points of [from, to) with finite coordinates from entry dest on; returns how many.
std::size_t storeFinitePoints(const StoreTarget& target, const pointio::PointBlock& block, std::size_t from,
                              std::size_t to, std::size_t dest, float& zLow, float& zHigh) {
    if (allFinite(block, from, to)) {
        storePoints(target, block, from, to, dest, zLow, zHigh);
        return to - from;
    }
    std::size_t stored = 0;
    for (std::size_t j = from; j < to; ++j)
        if (std::isfinite(block.x[j]) && std::isfinite(block.y[j]) && std::isfinite(block.z[j]))
            storePoints(target, block, j, j + 1, dest + stored++, zLow, zHigh);
    return stored;
}

// The checks every block of a reader passes: no more points than `left`, and every column the file
// announced.
void checkBlock(const pointio::PointBlock& block, std::size_t got, std::size_t left, bool withColour,
                bool withIntensity, const std::string& filePath) {
    if (got > left)
        throw pointio::PointIoError(filePath + ": the reader delivered more points than the file announced");
    if (!block.x || !block.y || !block.z)
        throw pointio::PointIoError(filePath + ": a block without coordinates");
    if (withColour && (!block.red || !block.green || !block.blue))
        throw pointio::PointIoError(filePath + ": a block without the colours the file announced");
    if (withIntensity && !block.intensity)
        throw pointio::PointIoError(filePath + ": a block without the intensity the file announced");
}

// What one thread read of a part of the file.
struct PartResult {
    std::size_t kept = 0; // points stored, from the part's first entry on
    float zLow = std::numeric_limits<float>::infinity();
    float zHigh = -std::numeric_limits<float>::infinity();
    std::exception_ptr error;
};

// Reads the points [first, first + count) of the file through a part reader into the entries from
// dest on, leaving out those without finite coordinates. A part ended by `stop` after a block is
// incomplete.
void readPart(const pointio::PointReader& reader, std::uint64_t first, std::size_t count,
              const StoreTarget& target, std::size_t dest, const std::string& filePath, PartResult& result,
              const std::atomic<bool>& stop) {
    try {
        std::unique_ptr<pointio::PointReader> part = reader.readerOfPart(first, count);
        if (!part) throw std::logic_error(filePath + ": the reader gave no part of the file");
        pointio::PointBlock block;
        std::size_t done = 0;
        while (const std::size_t got = part->read(block, kPartBlockPoints)) {
            checkBlock(block, got, count - done, target.withColour, target.withIntensity, filePath);
            result.kept +=
                storeFinitePoints(target, block, 0, got, dest + result.kept, result.zLow, result.zHigh);
            done += got;
            if (stop) return;
        }
        // Points the part's reader left out count as read: the caller counts what is missing.
        if (done + part->nonFinitePoints() != count)
            throw pointio::PointIoError(filePath + ": a part of the file gave " + std::to_string(done) +
                                        " of " + std::to_string(count) + " points");
    } catch (...) {
        result.error = std::current_exception();
    }
}

} // namespace

std::string fileStem(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::optional<LoadedPointCloud> readPointFile(const std::string& filePath, const std::string& fileName,
                                              const LoadCallbacks& callbacks) {
    if (pointio::inferReaderDriver(filePath).empty()) {
        callbacks.progress.warning("无法推断文件格式");
        return std::nullopt;
    }
    std::unique_ptr<pointio::PointReader> reader =
        callbacks.openReader ? callbacks.openReader(filePath) : pointio::openPointFile(filePath);
    if (!reader) throw pointio::PointIoError(filePath + ": no reader could be opened");
    callbacks.progress.info("已读取点云元数据！");
    return readPointCloud(*reader, filePath, fileName, callbacks);
}

std::optional<LoadedPointCloud> readPointCloud(pointio::PointReader& reader, const std::string& filePath,
                                               const std::string& fileName, const LoadCallbacks& callbacks) {
    // The count is the reader's (checked against the file size); E57 may deliver fewer points when
    // some are marked invalid, never more.
    const std::uint64_t announced = reader.pointCount();
    if (announced == 0) {
        callbacks.progress.info("点云不含任何点，未加载: " + filePath);
        return std::nullopt;
    }
    const std::size_t n = static_cast<std::size_t>(announced);
    const bool withColour = reader.hasColor();
    const bool withIntensity = reader.hasIntensity();

    LoadedPointCloud loaded;
    loaded.fileName = fileName;
    loaded.filePath = filePath;
    // The points go straight into the display's layout; the record's columns become views of it.
    const std::shared_ptr<DisplayColumns> columns =
        callbacks.makeDisplayColumns ? callbacks.makeDisplayColumns() : plainDisplayColumns();
    if (!columns) throw std::logic_error("no block for the points of " + filePath);
    // Reserved once (its pages faulted in together) and filled in order. The reserve is what the
    // file's size vouches for: a count that only a compressed stream's claim backs (a damaged LAZ
    // header can claim billions) is not reserved; the block grows as the points arrive.
    // A file read in parts on all cores gets its pages stretch by stretch as it is read (below);
    // others have them faulted in at once.
    const std::size_t reservable = static_cast<std::size_t>(std::min(announced, reader.reservablePoints()));
    const bool inParts = morvane::workerCount() > 1 && reservable == n &&
                         n >= kBlockPoints + 2 * kStretchPoints && reader.readerOfPart(0, 0);
    columns->reserve(reservable, !inParts);

    // Where point k's position and colour slot lie; valid until the block is resized.
    float* position = nullptr;
    std::uint8_t* slots = nullptr;
    auto slotOf = [&](std::size_t k) { return slots + k * kSlotBytes; };

    const std::size_t probeCount = std::min(n, kColourProbePoints);
    std::vector<PendingColour> pending;
    bool depthKnown = false;
    bool sixteenBit = false;
    auto settleDepth = [&](bool sixteen) {
        sixteenBit = sixteen;
        depthKnown = true;
        for (const PendingColour& c : pending)
            setSlotColour(slotOf(c.index), colourByte(c.red, sixteenBit), colourByte(c.green, sixteenBit),
                          colourByte(c.blue, sixteenBit));
        pending.clear();
        pending.shrink_to_fit();
    };

    ProgressSchedule schedule(announced);
    Eigen::Vector3d shift = Eigen::Vector3d::Zero();
    // Running Z extremes of the stored points.
    float zMin = std::numeric_limits<float>::infinity();
    float zMax = -std::numeric_limits<float>::infinity();
    std::size_t done = 0; // points delivered by the reader
    std::size_t kept = 0; // points stored: those with finite coordinates
    // Reports follow the file's points, so they read the same whatever the block size. A stop asked
    // at a report ends the reading after that point.
    bool stopped = false;
    auto report = [&](std::size_t i) {
        if (!schedule.due(i + 1)) return;
        const std::uint64_t percent = std::uint64_t(i + 1) * 100 / announced;
        if (percent < 100 && !callbacks.progress.reportPercent(static_cast<int>(percent))) stopped = true;
    };
    auto target = [&] {
        return StoreTarget{position,  slots,      shift.x(),     shift.y(),
                           shift.z(), withColour, withIntensity, sixteenBit};
    };

    // The points after the first block on all cores, where the reader hands out parts of the file,
    // stretch by stretch through three steps: the stretch's fresh pages are faulted in (any thread,
    // ahead), the block's positions and its colour slots grow over it (one thread at a time for
    // each, in order: growing value-initialises the new entries), and a part reader reads the
    // file's points into it (any thread, once both hold it). Every thread takes whatever step is
    // ready, so the pages, the growing and the reading go on side by side. The calling thread makes
    // the progress reports as the stretches come in (the rest after them all), so they read as from
    // one thread; a stop asked at one ends every thread after its current step. Returns false,
    // having read nothing, where parts are not possible.
    auto readRestInParts = [&]() -> bool {
        const std::size_t rest = n - done;
        if (!inParts || rest < 2 * kStretchPoints || (withColour && !depthKnown) ||
            columns->capacity() < kept + rest)
            return false;
        const std::size_t stretches = (rest + kStretchPoints - 1) / kStretchPoints;
        auto stretchBegin = [&](std::size_t k) { return std::min(rest, k * kStretchPoints); };
        // The block's room, whole; it does not move while the block grows within it.
        position = columns->positions();
        slots = reinterpret_cast<std::uint8_t*>(columns->colourSlots());
        const StoreTarget to = target();
        const std::size_t base = kept;

        enum : int { kUntouched, kFaulting, kFaulted };
        std::unique_ptr<std::atomic<int>[]> pages(new std::atomic<int>[stretches]);
        for (std::size_t k = 0; k < stretches; ++k)
            pages[k] = kUntouched;
        std::atomic<std::size_t> nextFault{0}, nextRead{0}, progressed{0};
        std::atomic<bool> stop{false};
        std::vector<PartResult> results(stretches);

        auto faultIn = [&](std::size_t k) {
            int untouched = kUntouched;
            if (!pages[k].compare_exchange_strong(untouched, kFaulting)) return false;
            const std::size_t first = base + stretchBegin(k), count = stretchBegin(k + 1) - stretchBegin(k);
            morvane::populatePagesHere(position + 3 * first, count * 3 * sizeof(float));
            morvane::populatePagesHere(slots + first * kSlotBytes, count * kSlotBytes);
            pages[k] = kFaulted;
            return true;
        };
        // The positions and the colour slots grow on their own, each one stretch after the other;
        // a stretch is read once both hold it.
        struct Growth {
            std::mutex mutex;
            std::atomic<std::size_t> grown{0};
            std::exception_ptr error;
        };
        Growth growths[2];
        // Grows one array over its next stretch when the stretch's pages are there; false when it
        // cannot now.
        auto grow = [&](Growth& growth, bool positions) {
            std::unique_lock<std::mutex> lock(growth.mutex, std::try_to_lock);
            if (!lock) return false;
            const std::size_t k = growth.grown;
            if (k == stretches) return false;
            if (pages[k] != kFaulted && !faultIn(k) && pages[k] != kFaulted) return false;
            try {
                if (positions)
                    columns->resizePositions(base + stretchBegin(k + 1));
                else
                    columns->resizeSlots(base + stretchBegin(k + 1));
            } catch (...) {
                growth.error = std::current_exception();
                stop = true;
                return false;
            }
            growth.grown = k + 1;
            return true;
        };
        std::size_t nextReport = (done / schedule.step() + 1) * schedule.step();
        auto reportUpTo = [&](std::size_t total) {
            for (; nextReport <= total && !stopped; nextReport += schedule.step())
                report(nextReport - 1);
            if (stopped) stop = true;
        };
        auto work = [&](bool reports) {
            while (!stop) {
                std::size_t k = nextRead;
                if (k == stretches) return;
                if (k < std::min<std::size_t>(growths[0].grown, growths[1].grown)) {
                    if (!nextRead.compare_exchange_weak(k, k + 1)) continue;
                    const std::size_t from = stretchBegin(k), count = stretchBegin(k + 1) - from;
                    readPart(reader, done + from, count, to, base + from, filePath, results[k], stop);
                    if (results[k].error) stop = true;
                    progressed += count;
                    if (reports) reportUpTo(done + progressed);
                    continue;
                }
                if (grow(growths[0], true) || grow(growths[1], false)) continue;
                const std::size_t ahead = nextFault++;
                if (ahead < stretches) {
                    faultIn(ahead);
                    continue;
                }
                std::this_thread::yield();
            }
        };
        const unsigned int threads = std::min<std::size_t>(morvane::workerCount(), stretches);
        morvane::forEachChunkOf(threads, threads,
                                [&](unsigned int c, std::size_t, std::size_t) { work(c == 0); });
        if (stopped) return true;
        for (const Growth& growth : growths)
            if (growth.error) std::rethrow_exception(growth.error);
        for (const PartResult& part : results)
            if (part.error) std::rethrow_exception(part.error);
        reportUpTo(n);
        if (stopped) return true;
        // Stretches that left points out leave gaps behind their points: they are closed, in order.
        std::size_t write = base;
        for (std::size_t k = 0; k < stretches; ++k) {
            const PartResult& part = results[k];
            const std::size_t read = base + stretchBegin(k);
            if (write != read && part.kept > 0) {
                std::memmove(position + 3 * write, position + 3 * read, part.kept * 3 * sizeof(float));
                std::memmove(slots + write * kSlotBytes, slots + read * kSlotBytes, part.kept * kSlotBytes);
            }
            write += part.kept;
            zMin = std::min(zMin, part.zLow);
            zMax = std::max(zMax, part.zHigh);
        }
        kept = write;
        done = n;
        columns->resize(kept);
        return true;
    };

    pointio::PointBlock block;
    bool partsTried = false;
    for (;;) {
        // The first block settles the scene shift and, by its hundredth point, the colour depth.
        if (done > 0 && !partsTried) {
            partsTried = true;
            if (readRestInParts()) break;
        }
        const std::size_t got = reader.read(block, kBlockPoints);
        if (got == 0) break;
        checkBlock(block, got, n - done, withColour, withIntensity, filePath);

        if (done == 0) {
            ShiftProbe probe;
            for (std::size_t j = 0; j < got; ++j)
                probe.add(block.x[j], block.y[j], block.z[j]);
            shift = probe.resolve(callbacks.resolveShift);
            loaded.shift = shift;
        }
        // Room for every point of the block; trimmed to the points kept below.
        columns->resize(kept + got);
        position = columns->positions();
        slots = reinterpret_cast<std::uint8_t*>(columns->colourSlots());

        // One point at a time: the general case (holes, and colours whose depth is still open).
        auto addPoint = [&](std::size_t j) {
            const std::size_t i = done + j;
            // A point without finite coordinates (a hole of a gridded PLY export) would make the
            // node's bounds NaN, and with them fitting the view and picking: it is left out.
            const bool usable =
                std::isfinite(block.x[j]) && std::isfinite(block.y[j]) && std::isfinite(block.z[j]);
            if (usable) {
                float* out = position + 3 * kept;
                out[0] = static_cast<float>(block.x[j] + shift.x());
                out[1] = static_cast<float>(block.y[j] + shift.y());
                const float z = static_cast<float>(block.z[j] + shift.z());
                out[2] = z;
                zMin = std::min(zMin, z);
                zMax = std::max(zMax, z);
                if (withIntensity) setSlotIntensity(slotOf(kept), block.intensity[j]);
            }
            if (withColour) {
                if (depthKnown) {
                    if (usable)
                        setSlotColour(slotOf(kept), colourByte(block.red[j], sixteenBit),
                                      colourByte(block.green[j], sixteenBit),
                                      colourByte(block.blue[j], sixteenBit));
                } else {
                    // The first points wait until a Red value above 255 among the first hundred
                    // points of the file shows 16-bit colour, or the hundredth point shows none;
                    // their colours hold 0 until then.
                    if (usable) pending.push_back({kept, block.red[j], block.green[j], block.blue[j]});
                    if (block.red[j] > 255)
                        settleDepth(true);
                    else if (i + 1 == probeCount)
                        settleDepth(false);
                }
            }
            if (usable) ++kept;
            report(i);
        };

        std::size_t j = 0;
        while (j < got && withColour && !depthKnown && !stopped)
            addPoint(j++);
        if (!stopped && j < got && allFinite(block, j, got)) {
            storePoints(target(), block, j, got, kept, zMin, zMax);
            kept += got - j;
            for (std::size_t i = done + j; i < done + got && !stopped; ++i)
                report(i);
        } else {
            while (j < got && !stopped)
                addPoint(j++);
        }
        // Stopped: the points read so far are dropped with the block; nothing is reported.
        if (stopped) return std::nullopt;
        done += got;
        columns->resize(kept);
    }
    if (stopped) return std::nullopt;
    if (withColour && !depthKnown) settleDepth(false);

    // Points without finite coordinates, whether the reader left them out or they reached us.
    const std::uint64_t nonFinite = (done - kept) + reader.nonFinitePoints();
    if (nonFinite > 0)
        callbacks.progress.info("已略去 " + std::to_string(nonFinite) +
                                " 个坐标无效（NaN）的点: " + filePath);
    if (kept == 0) {
        callbacks.progress.info(std::string(done == 0 ? "点云不含任何点" : "点云不含任何有效点") +
                                "，未加载: " + filePath);
        return std::nullopt;
    }
    // Points the file announced but left out (invalid E57 points, holes) are not in the block; it
    // keeps its capacity until the display takes it over.
    viewDisplayColumns(loaded.cloud, columns, kept, withColour, withIntensity);
    loaded.cloud.zMin = zMin;
    loaded.cloud.zMax = zMax;
    callbacks.progress.info("已读取坐标和颜色！");
    return loaded;
}

} // namespace cloud
