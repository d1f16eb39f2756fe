#pragma once
// The "laszip encoded" VLR (record 22204) of a LAZ file: how the point records were compressed.
#include "pointio/LasHeader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pointio::laz {

enum class LazItemType : std::uint16_t {
    Byte = 0,
    Short = 1,
    Int = 2,
    Long = 3,
    Float = 4,
    Double = 5,
    Point10 = 6,
    GpsTime11 = 7,
    Rgb12 = 8,
    WavePacket13 = 9,
    Point14 = 10,
    Rgb14 = 11,
    RgbNir14 = 12,
    WavePacket14 = 13,
    Byte14 = 14,
};

// One field group of a point record, compressed by its own item coder.
struct LazItem {
    LazItemType type = LazItemType::Byte;
    std::uint16_t size = 0;    // bytes of the record it covers
    std::uint16_t version = 0; // version of its coder
};

enum class LazCompressor : std::uint16_t {
    None = 0,
    Pointwise = 1,        // LASzip 1.0: one stream, no chunks
    PointwiseChunked = 2, // point formats 0-5
    LayeredChunked = 3,   // point formats 6-10, each field group in its own layer
};

struct LaszipVlr {
    std::uint16_t compressor = 0;
    std::uint16_t coder = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::uint16_t versionRevision = 0;
    std::uint32_t options = 0;
    std::uint32_t chunkSize = 0; // points per chunk; kVariableChunks when the table holds counts
    std::vector<LazItem> items;

    static constexpr std::uint32_t kVariableChunks = 0xFFFFFFFFu;
    bool variableChunks() const { return chunkSize == kVariableChunks; }
};

// Name of an item type as the LASzip description spells it ("POINT10", "RGB14", ...).
std::string lazItemName(std::uint16_t type);

// Parses the VLR payload. Throws PointIoError naming `fileName` when it is too short.
LaszipVlr parseLaszipVlr(const std::uint8_t* payload, std::size_t size, const std::string& fileName);

// Checks that this decoder can decode the file: chunked compressor with the arithmetic coder,
// items and versions it knows, in the order the point format needs, covering the whole record.
// Throws PointIoError naming what is unsupported or inconsistent.
void checkDecodable(const LaszipVlr& vlr, const LasHeader& header, const std::string& fileName);

} // namespace pointio::laz
