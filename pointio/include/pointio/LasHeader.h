#pragma once
// The public header block of an ASPRS LAS file (versions 1.0 to 1.4), its variable length
// records, and the checks that make it safe to read points by it. A LAZ file carries the same
// uncompressed header; its point data format has bit 7 (and bit 6) set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointio {

struct LasVlr {
    std::string userId; // 16 bytes, trailing NULs removed
    std::uint16_t recordId = 0;
    std::uint64_t dataOffset = 0; // offset of the payload in the file
    std::uint64_t dataSize = 0;   // payload size in bytes
    bool extended = false;        // an EVLR (LAS 1.4)
};

struct LasHeader {
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 2;
    std::uint16_t fileSourceId = 0;
    std::uint16_t globalEncoding = 0;
    std::uint16_t creationDay = 0;
    std::uint16_t creationYear = 0;
    std::uint16_t headerSize = 0;
    std::uint32_t offsetToPointData = 0;
    std::uint32_t vlrCount = 0;
    std::uint8_t rawPointFormat = 0; // as stored, compression bits included
    std::uint8_t pointFormat = 0;    // 0..10, compression bits removed
    bool compressed = false;         // bit 7 of the stored format (LAZ)
    std::uint16_t pointRecordLength = 0;
    std::uint64_t pointCount = 0; // the 64-bit count of LAS 1.4 when set, else the legacy count
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 3> offset{0, 0, 0};
    std::array<double, 3> max{0, 0, 0};
    std::array<double, 3> min{0, 0, 0};
    std::uint64_t evlrStart = 0;
    std::uint32_t evlrCount = 0;
    std::vector<LasVlr> vlrs; // VLRs then EVLRs, in file order

    // Size of the fields that point format `pointFormat` defines (20, 28, 26, 34, 57, 63, 30, 36,
    // 38, 59, 67); pointRecordLength may be larger (extra bytes).
    static std::uint16_t baseRecordLength(std::uint8_t pointFormat);
    bool hasRgb() const;
    bool hasGpsTime() const;
    const LasVlr* findVlr(const std::string& userId, std::uint16_t recordId) const;
};

// Parses the header and the (E)VLR directory from the first bytes of a file of `fileSize` bytes.
// `data` holds the whole file (or at least everything up to the point data and the EVLRs).
// Checks every count and offset against fileSize; for an uncompressed file also that
// offsetToPointData + pointCount * pointRecordLength fits in the file.
// Throws PointIoError naming `fileName` and the field that does not fit.
LasHeader parseLasHeader(const std::uint8_t* data, std::size_t fileSize, const std::string& fileName);

} // namespace pointio
