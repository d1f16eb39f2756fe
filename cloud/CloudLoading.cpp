#include "CloudLoading.h"

#include "common/ParallelChunks.h"

#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace cloud {

namespace {

// Points asked of the reader per block; the block's double columns are the only copy of the file's
// coordinates we hold.
constexpr std::size_t kBlockPoints = 1 << 16;

// Points of one part when a file is read in parts side by side (see readRestInParts); a file with
// fewer than two parts after its first block is read in order.
constexpr std::size_t kPartPoints = std::size_t(1) << 17;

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

// A block whose columns are what the file announced; anything else is a damaged file or a faulty
// reader.
void checkBlock(const pointio::PointBlock& block, bool withColour, bool withIntensity,
                const std::string& filePath) {
    if (!block.x || !block.y || !block.z)
        throw pointio::PointIoError(filePath + ": a block without coordinates");
    if (withColour && (!block.red || !block.green || !block.blue))
        throw pointio::PointIoError(filePath + ": a block without the colours the file announced");
    if (withIntensity && !block.intensity)
        throw pointio::PointIoError(filePath + ": a block without the intensity the file announced");
}

// How the points of a block are stored once the scene shift and the colour depth are known.
struct StoreRule {
    double sx, sy, sz;
    int depthShift; // 8 for 16-bit colours, 0 for 8-bit ones
    bool colour, intensity;
};

constexpr std::size_t kSlotBytes = DisplayColumns::kSlotFloats * sizeof(float);

// Stores the points [from, from + m) of a block, all usable, as the entries at, at + 1, ... of the
// display layout, and widens [low, high] by their Z: the same values as one point at a time, in
// loops the compiler can vectorise. Everything the loops use is local: the colour bytes are written
// through a byte pointer, which may alias anything, and the compiler would reload each value reached
// through a reference after every byte otherwise.
void storeBlock(const pointio::PointBlock& block, std::size_t from, std::size_t m, const StoreRule& rule,
                float* positions, std::uint8_t* slots, std::size_t at, float& low, float& high) {
    const double* const bx = block.x + from;
    const double* const by = block.y + from;
    const double* const bz = block.z + from;
    float* const out = positions + 3 * at;
    float lo = low, hi = high;
    for (std::size_t k = 0; k < m; ++k) {
        const float z = static_cast<float>(bz[k] + rule.sz);
        out[3 * k] = static_cast<float>(bx[k] + rule.sx);
        out[3 * k + 1] = static_cast<float>(by[k] + rule.sy);
        out[3 * k + 2] = z;
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    low = lo;
    high = hi;
    std::uint8_t* const slot = slots + at * kSlotBytes;
    if (rule.intensity) {
        const float* const intensity = block.intensity + from;
        for (std::size_t k = 0; k < m; ++k)
            std::memcpy(slot + k * kSlotBytes + DisplayColumns::kIntensityByte, intensity + k, sizeof(float));
    }
    if (rule.colour) {
        const std::uint16_t* const red = block.red + from;
        const std::uint16_t* const green = block.green + from;
        const std::uint16_t* const blue = block.blue + from;
        const int shift = rule.depthShift;
        for (std::size_t k = 0; k < m; ++k) {
            std::uint8_t* const entry = slot + k * kSlotBytes;
            const auto r = static_cast<std::uint8_t>(red[k] >> shift);
            const auto g = static_cast<std::uint8_t>(green[k] >> shift);
            const auto b = static_cast<std::uint8_t>(blue[k] >> shift);
            entry[0] = r;
            entry[1] = g;
            entry[2] = b;
        }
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
    columns->reserve(static_cast<std::size_t>(std::min(announced, reader.reservablePoints())));

    // Where point k's position and colour slot lie; valid until the block is resized.
    float* position = nullptr;
    std::uint8_t* slots = nullptr;
    auto slotOf = [&](std::size_t k) { return slots + k * kSlotBytes; };
    auto setColour = [&](std::size_t k, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        std::uint8_t* slot = slotOf(k);
        slot[0] = red;
        slot[1] = green;
        slot[2] = blue;
    };
    auto setIntensity = [&](std::size_t k, float value) {
        std::memcpy(slotOf(k) + DisplayColumns::kIntensityByte, &value, sizeof value);
    };

    const std::size_t probeCount = std::min(n, kColourProbePoints);
    std::vector<PendingColour> pending;
    bool depthKnown = false;
    bool sixteenBit = false;
    auto settleDepth = [&](bool sixteen) {
        sixteenBit = sixteen;
        depthKnown = true;
        for (const PendingColour& c : pending)
            setColour(c.index, colourByte(c.red, sixteenBit), colourByte(c.green, sixteenBit),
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
    auto rule = [&] {
        return StoreRule{shift.x(), shift.y(), shift.z(), sixteenBit ? 8 : 0, withColour, withIntensity};
    };

    // Reads the reader's next block in order; false at the end.
    pointio::PointBlock block;
    auto readNextBlock = [&]() -> bool {
        const std::size_t got = reader.read(block, kBlockPoints);
        if (got == 0) return false;
        if (got > n - done)
            throw pointio::PointIoError(filePath +
                                        ": the reader delivered more points than the file announced");
        checkBlock(block, withColour, withIntensity, filePath);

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
                if (withIntensity) setIntensity(kept, block.intensity[j]);
            }
            if (withColour) {
                if (depthKnown) {
                    if (usable)
                        setColour(kept, colourByte(block.red[j], sixteenBit),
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
            storeBlock(block, j, got - j, rule(), position, slots, kept, zMin, zMax);
            kept += got - j;
            for (std::size_t i = done + j; i < done + got && !stopped; ++i)
                report(i);
        } else {
            while (j < got && !stopped)
                addPoint(j++);
        }
        done += got;
        columns->resize(kept);
        return true;
    };

    // The rest of a file whose records lie at fixed places, read in parts side by side, each part
    // straight into its place in the block. The calling thread reports the progress as the parts
    // before it are complete, so the reports come as from reading in order. True when every point
    // was read (or a stop was asked); false when the file is read on in order: it cannot be read in
    // parts, or a part holds a point without finite coordinates, which reading in order leaves out.
    auto readRestInParts = [&]() -> bool {
        const std::size_t rest = n - done;
        const unsigned int workers = morvane::workerCount();
        if (workers < 2 || rest < 2 * kPartPoints || (withColour && !depthKnown) ||
            reader.reservablePoints() < announced || !reader.openPart(done, 1))
            return false;
        columns->resize(kept + rest);
        float* const positions = columns->positions();
        auto* const slotBase = reinterpret_cast<std::uint8_t*>(columns->colourSlots());
        const StoreRule store = rule();
        const std::size_t first = done, base = kept;
        const std::size_t parts = (rest + kPartPoints - 1) / kPartPoints;
        std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[parts]);
        for (std::size_t p = 0; p < parts; ++p)
            finished[p] = false;
        std::atomic<std::size_t> nextPart{0};
        std::atomic<bool> halt{false};
        std::atomic<bool> holes{false};
        std::mutex mutex;
        std::exception_ptr failure;
        float low = zMin, high = zMax;
        std::size_t complete = 0;     // parts complete from the first on
        std::size_t reported = first; // points up to here have had their reports
        auto reportComplete = [&] {
            while (complete < parts && finished[complete])
                ++complete;
            const std::size_t end = first + std::min(rest, complete * kPartPoints);
            for (; reported < end && !stopped; ++reported)
                report(reported);
            if (stopped) halt = true;
        };
        morvane::forEachChunkOf(workers, workers, [&](unsigned int worker, std::size_t, std::size_t) {
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            try {
                pointio::PointBlock partBlock;
                for (std::size_t p; !halt && (p = nextPart++) < parts;) {
                    const std::size_t from = p * kPartPoints, count = std::min(kPartPoints, rest - from);
                    const std::unique_ptr<pointio::PointReader> part = reader.openPart(first + from, count);
                    if (!part)
                        throw pointio::PointIoError(filePath + ": a part of the points cannot be read");
                    for (std::size_t at = 0; at < count && !halt;) {
                        const std::size_t got = part->read(partBlock, kBlockPoints);
                        if (got == 0 || got > count - at)
                            throw pointio::PointIoError(filePath +
                                                        ": a part of the points does not hold its " +
                                                        std::to_string(count) + " points");
                        checkBlock(partBlock, withColour, withIntensity, filePath);
                        if (!allFinite(partBlock, 0, got)) {
                            holes = true;
                            halt = true;
                            break;
                        }
                        storeBlock(partBlock, 0, got, store, positions, slotBase, base + from + at, lo, hi);
                        at += got;
                    }
                    if (halt) break;
                    finished[p] = true;
                    if (worker == 0) reportComplete();
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                halt = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            low = std::min(low, lo);
            high = std::max(high, hi);
        });
        if (failure) std::rethrow_exception(failure);
        if (holes) {
            // Read on in order from where the parts began; their entries are written again.
            columns->resize(kept);
            return false;
        }
        if (!stopped) reportComplete();
        if (stopped) return true;
        zMin = low;
        zMax = high;
        kept += rest;
        done += rest;
        return true;
    };

    // The first block in order: it settles the scene shift and the colour depth.
    bool more = readNextBlock();
    if (more && !stopped && readRestInParts()) more = false;
    while (more && !stopped)
        more = readNextBlock();
    // Stopped: nothing is reported and no cloud is made.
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
