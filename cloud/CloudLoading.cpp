#include "CloudLoading.h"

#include "common/LargeColumn.h"

#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>

namespace cloud {

namespace {

// Points asked of the reader per block; the block's double columns are the only copy of the file's
// coordinates we hold.
constexpr std::size_t kBlockPoints = 1 << 16;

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

// Appends convert(source[k]) for k < count to a column, which usually has the room reserved (a
// column of a compressed file may grow here). The resize clears a block's worth of entries, which
// stay in the cache for the loop that fills them.
template <class T, class S, class Convert>
void appendConverted(std::vector<T>& column, const S* source, std::size_t count, const Convert& convert) {
    const std::size_t base = column.size();
    column.resize(base + count);
    T* out = column.data() + base;
    for (std::size_t k = 0; k < count; ++k)
        out[k] = convert(source[k]);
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
    PointCloud& cloud = loaded.cloud;
    cloud.pointCount = announced;
    // Reserved once (its pages faulted in together) and filled in order. The reserve is what the
    // file's size vouches for: a count that only a compressed stream's claim backs (a damaged LAZ
    // header can claim billions) is not reserved; those columns grow as the points arrive.
    const std::size_t reserve = static_cast<std::size_t>(std::min(announced, reader.reservablePoints()));
    morvane::reserveColumn(cloud.x, reserve);
    morvane::reserveColumn(cloud.y, reserve);
    morvane::reserveColumn(cloud.z, reserve);
    if (withColour) {
        morvane::reserveColumn(cloud.r, reserve);
        morvane::reserveColumn(cloud.g, reserve);
        morvane::reserveColumn(cloud.b, reserve);
    }
    if (withIntensity) morvane::reserveColumn(cloud.intensity, reserve);

    const std::size_t probeCount = std::min(n, kColourProbePoints);
    std::vector<PendingColour> pending;
    bool depthKnown = false;
    bool sixteenBit = false;
    auto settleDepth = [&](bool sixteen) {
        sixteenBit = sixteen;
        depthKnown = true;
        for (const PendingColour& c : pending) {
            cloud.r[c.index] = colourByte(c.red, sixteenBit);
            cloud.g[c.index] = colourByte(c.green, sixteenBit);
            cloud.b[c.index] = colourByte(c.blue, sixteenBit);
        }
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
    // Appends the points [from, to) of a block, all usable, once the colour depth is known.
    auto appendColumns = [&](const pointio::PointBlock& block, std::size_t from, std::size_t to) {
        const std::size_t m = to - from;
        const std::size_t base = cloud.x.size();
        appendConverted(cloud.x, block.x + from, m,
                        [&](double v) { return static_cast<float>(v + shift.x()); });
        appendConverted(cloud.y, block.y + from, m,
                        [&](double v) { return static_cast<float>(v + shift.y()); });
        appendConverted(cloud.z, block.z + from, m,
                        [&](double v) { return static_cast<float>(v + shift.z()); });
        for (std::size_t k = 0; k < m; ++k) {
            zMin = std::min(zMin, cloud.z[base + k]);
            zMax = std::max(zMax, cloud.z[base + k]);
        }
        if (withIntensity)
            appendConverted(cloud.intensity, block.intensity + from, m, [](float v) { return v; });
        if (withColour) {
            auto byte = [sixteenBit](std::uint16_t v) { return colourByte(v, sixteenBit); };
            appendConverted(cloud.r, block.red + from, m, byte);
            appendConverted(cloud.g, block.green + from, m, byte);
            appendConverted(cloud.b, block.blue + from, m, byte);
        }
        kept += m;
    };
    pointio::PointBlock block;
    while (const std::size_t got = reader.read(block, kBlockPoints)) {
        if (got > n - done)
            throw pointio::PointIoError(filePath +
                                        ": the reader delivered more points than the file announced");
        if (!block.x || !block.y || !block.z)
            throw pointio::PointIoError(filePath + ": a block without coordinates");
        if (withColour && (!block.red || !block.green || !block.blue))
            throw pointio::PointIoError(filePath + ": a block without the colours the file announced");
        if (withIntensity && !block.intensity)
            throw pointio::PointIoError(filePath + ": a block without the intensity the file announced");

        if (done == 0) {
            ShiftProbe probe;
            for (std::size_t j = 0; j < got; ++j)
                probe.add(block.x[j], block.y[j], block.z[j]);
            shift = probe.resolve(callbacks.resolveShift);
            loaded.shift = shift;
        }

        // One point at a time: the general case (holes, and colours whose depth is still open).
        auto addPoint = [&](std::size_t j) {
            const std::size_t i = done + j;
            // A point without finite coordinates (a hole of a gridded PLY export) would make the
            // node's bounds NaN, and with them fitting the view and picking: it is left out.
            const bool usable =
                std::isfinite(block.x[j]) && std::isfinite(block.y[j]) && std::isfinite(block.z[j]);
            if (usable) {
                cloud.x.push_back(static_cast<float>(block.x[j] + shift.x()));
                cloud.y.push_back(static_cast<float>(block.y[j] + shift.y()));
                const float z = static_cast<float>(block.z[j] + shift.z());
                cloud.z.push_back(z);
                zMin = std::min(zMin, z);
                zMax = std::max(zMax, z);
                if (withIntensity) cloud.intensity.push_back(block.intensity[j]);
            }
            if (withColour) {
                if (depthKnown) {
                    if (usable) {
                        cloud.r.push_back(colourByte(block.red[j], sixteenBit));
                        cloud.g.push_back(colourByte(block.green[j], sixteenBit));
                        cloud.b.push_back(colourByte(block.blue[j], sixteenBit));
                    }
                } else {
                    // The first points wait until a Red value above 255 among the first hundred
                    // points of the file shows 16-bit colour, or the hundredth point shows none;
                    // their entries hold 0 until then.
                    if (usable) {
                        pending.push_back({kept, block.red[j], block.green[j], block.blue[j]});
                        cloud.r.push_back(0);
                        cloud.g.push_back(0);
                        cloud.b.push_back(0);
                    }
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
            // The common case, column by column: the same values, in the same order, as one point at
            // a time, in loops the compiler can vectorise.
            appendColumns(block, j, got);
            for (std::size_t i = done + j; i < done + got && !stopped; ++i)
                report(i);
        } else {
            while (j < got && !stopped)
                addPoint(j++);
        }
        // Stopped: the columns read so far go with the record; nothing is reported.
        if (stopped) return std::nullopt;
        done += got;
    }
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
    // Points the file announced but left out (invalid E57 points, holes) are not in the columns;
    // the columns keep their capacity until the record is converted and released.
    cloud.pointCount = kept;
    cloud.zMin = zMin;
    cloud.zMax = zMax;
    callbacks.progress.info("已读取坐标和颜色！");
    return loaded;
}

} // namespace cloud
