#pragma once
// Writing LAS 1.2 files of point format 3 (coordinates, intensity, 16-bit RGB), block by block,
// so an exporter can stream its points without building a second full copy of them.
//
// The file is written under a temporary name beside the target and renamed to the target only
// when close() completes: a failed or abandoned export never leaves a half-written file under the
// chosen name, and an existing file of that name stays intact until the new one is complete.
#include "pointio/PointReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {
class AtomicFile;
}

namespace pointio {

struct LasWriterOptions {
    // Stored coordinate = round((world - offset) / scale), in metres. Without an offset the
    // writer takes the minimum of the first block's points rounded down to whole metres, so
    // stored values stay small and no coordinate of a building-sized cloud overflows 32 bits.
    std::optional<std::array<double, 3>> offset;
    std::array<double, 3> scale{0.01, 0.01, 0.01};
    // Creation date recorded in the header as (year, day of year, 1 = 1 January); today in UTC
    // when not set.
    std::optional<std::array<std::uint16_t, 2>> creationDate;
    std::string systemIdentifier = "OTHER";
    std::string generatingSoftware = "Morvane";
};

class LasWriter {
public:
    // Creates the temporary file beside `path` (in the file system's encoding). Throws
    // PointIoError naming the path and the reason when the folder is missing or not writable.
    explicit LasWriter(const std::string& path, LasWriterOptions options = {});
    // Without a successful close() the temporary file is removed and `path` is left untouched.
    ~LasWriter();
    LasWriter(const LasWriter&) = delete;
    LasWriter& operator=(const LasWriter&) = delete;

    // Appends block.count points. x, y, z are required (world coordinates in metres); colour and
    // intensity are optional (0 when null). Intensity is rounded and clamped to 0..65535.
    // Throws PointIoError when a coordinate is not finite or does not fit 32 bits at the
    // offset and scale, when the point count passes the 32-bit limit of LAS 1.2, or when the disk
    // refuses the write; the writer is then failed and close() throws too.
    void write(const PointBlock& block);

    // Completes the header (point count, points by return, bounding box), flushes the file to
    // disk and renames it to the target path. Throws PointIoError on failure.
    void close();

    std::uint64_t pointCount() const { return count_; }
    const std::string& path() const { return path_; }
    // The offsets in use; set once the first point is written (or from the options).
    const std::array<double, 3>& offset() const { return offset_; }

private:
    void flush();
    void abandon();
    [[noreturn]] void fail(const std::string& what);
    std::vector<std::uint8_t> headerBytes() const;

    std::string path_;
    LasWriterOptions options_;
    std::unique_ptr<morvane::AtomicFile> file_; // the temporary file until close()
    bool offsetSet_ = false;
    bool failed_ = false;
    bool closed_ = false;
    std::array<double, 3> offset_{0, 0, 0};
    std::uint64_t count_ = 0;
    std::array<std::int32_t, 3> minRaw_{0, 0, 0};
    std::array<std::int32_t, 3> maxRaw_{0, 0, 0};
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
};

} // namespace pointio
