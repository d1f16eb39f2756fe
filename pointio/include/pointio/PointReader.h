#pragma once
// Reading point files block by block.
//
// A PointReader hands out the points of one file in blocks of parallel columns, so a caller can
// convert them into its own record (32-bit floats with a scene shift, display colours) without
// ever holding the whole file in double precision. Coordinates are world coordinates in metres,
// in double precision, with the file's scale, offset and pose already applied.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pointio {

// One block of points. Column pointers stay valid until the next read() or the reader's end.
// Optional columns are null when the file has no such dimension.
struct PointBlock {
    std::size_t count = 0;
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    // Colour as the file stores it: LAS 16-bit values, PLY 8-bit values widened, E57 values scaled
    // from the file's limits to 0..65535. Callers decide 8 or 16 bit depth themselves.
    const std::uint16_t* red = nullptr;
    const std::uint16_t* green = nullptr;
    const std::uint16_t* blue = nullptr;
    // Intensity in the file's own units (LAS 0..65535; E57 scaled from its limits to 0..65535).
    const float* intensity = nullptr;
};

class PointReader {
public:
    virtual ~PointReader() = default;

    // Short name of the driver, in the manner of "readers.las", "readers.ply", "readers.e57".
    virtual std::string driver() const = 0;

    // Number of points the reader will deliver at most. For LAS/LAZ this is exact; for PLY it is
    // exact less the points without finite coordinates; for E57 it is the sum of the scan record
    // counts, of which invalid points are left out.
    virtual std::uint64_t pointCount() const = 0;

    // How many points a caller may make room for before reading. It equals pointCount() where every
    // point takes at least a fixed record of the file (uncompressed LAS, PLY), so the file's size
    // bounds it; where the count is a claim that the bytes bound only loosely (compressed LAZ, E57's
    // packed fields, where a point may take a few bits), it is capped near the file's size, and a
    // caller grows its columns as points arrive.
    virtual std::uint64_t reservablePoints() const { return pointCount(); }

    // Points left out so far because a coordinate was not finite (NaN or infinite): no reader hands
    // out such a point. Callers report the count once, after reading.
    virtual std::uint64_t nonFinitePoints() const { return 0; }

    virtual bool hasColor() const = 0;
    virtual bool hasIntensity() const = 0;

    // Fills `block` with up to `maxPoints` next points; returns the number delivered, 0 at the end.
    // Throws PointIoError on unusable data.
    virtual std::size_t read(PointBlock& block, std::size_t maxPoints) = 0;

    // A reader of its own for the points [first, first + count) of the file, which it delivers as
    // read() here would, so parts of one file can be read on several threads at once. Null where a
    // point cannot be found without reading the ones before it (compressed or packed data, PLY
    // text): the default. The part shares no state with this reader and may outlive it.
    // Throws PointIoError when the range passes pointCount().
    virtual std::unique_ptr<PointReader> readerOfPart(std::uint64_t first, std::uint64_t count) const {
        (void)first;
        (void)count;
        return nullptr;
    }
};

// The driver name for a file name by its extension (case-insensitive): "readers.las" for .las and
// .laz, "readers.e57", "readers.ply"; empty when no reader of this library handles it.
std::string inferReaderDriver(const std::string& path);

// Opens a point file by its extension. `path` is in the file system's encoding.
// Throws PointIoError when the file cannot be opened or its header is unusable.
std::unique_ptr<PointReader> openPointFile(const std::string& path);

// Opens point data already in memory (a fuzzer's input, a test fixture), choosing the reader by
// the extension of `name`, which also names the data in error messages. The bytes are not copied
// and must outlive the reader. LAS, LAZ and PLY only; other formats throw PointIoError.
std::unique_ptr<PointReader> openPointBuffer(const std::uint8_t* data, std::size_t size,
                                             const std::string& name);

// Whole-file convenience for tests and tools: every column as a vector (empty when absent).
struct PointView {
    std::vector<double> x, y, z;
    std::vector<std::uint16_t> red, green, blue;
    std::vector<float> intensity;
    std::size_t size() const { return x.size(); }
};
PointView readAllPoints(PointReader& reader);

} // namespace pointio
