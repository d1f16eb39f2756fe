#include "LaszipVlr.h"
#include "pointio/PointIoError.h"
#include "Bytes.h"

namespace pointio::laz {

namespace {

using bytes::load;

[[noreturn]] void fail(const std::string& fileName, const std::string& what) {
    throw PointIoError(fileName + ": " + what);
}

bool isPointwiseType(LazItemType t) {
    return t == LazItemType::Point10 || t == LazItemType::GpsTime11 || t == LazItemType::Rgb12 ||
           t == LazItemType::WavePacket13 || t == LazItemType::Byte;
}

// The items a point format is made of, before any extra bytes.
std::vector<LazItemType> baseItems(std::uint8_t format) {
    using T = LazItemType;
    switch (format) {
    case 0:
        return {T::Point10};
    case 1:
        return {T::Point10, T::GpsTime11};
    case 2:
        return {T::Point10, T::Rgb12};
    case 3:
        return {T::Point10, T::GpsTime11, T::Rgb12};
    case 4:
        return {T::Point10, T::GpsTime11, T::WavePacket13};
    case 5:
        return {T::Point10, T::GpsTime11, T::Rgb12, T::WavePacket13};
    case 6:
        return {T::Point14};
    case 7:
        return {T::Point14, T::Rgb14};
    case 8:
        return {T::Point14, T::RgbNir14};
    case 9:
        return {T::Point14, T::WavePacket14};
    case 10:
        return {T::Point14, T::RgbNir14, T::WavePacket14};
    default:
        return {};
    }
}

// Fixed size of an item type; 0 for the extra-byte items, whose size is the record's rest.
std::uint16_t fixedItemSize(LazItemType t) {
    switch (t) {
    case LazItemType::Point10:
        return 20;
    case LazItemType::GpsTime11:
        return 8;
    case LazItemType::Rgb12:
        return 6;
    case LazItemType::WavePacket13:
        return 29;
    case LazItemType::Point14:
        return 30;
    case LazItemType::Rgb14:
        return 6;
    case LazItemType::RgbNir14:
        return 8;
    case LazItemType::WavePacket14:
        return 29;
    default:
        return 0;
    }
}

} // namespace

std::string lazItemName(std::uint16_t type) {
    static const char* const names[] = {"BYTE",    "SHORT",   "INT",       "LONG",         "FLOAT",
                                        "DOUBLE",  "POINT10", "GPSTIME11", "RGB12",        "WAVEPACKET13",
                                        "POINT14", "RGB14",   "RGBNIR14",  "WAVEPACKET14", "BYTE14"};
    if (type < sizeof(names) / sizeof(names[0])) return names[type];
    return "item type " + std::to_string(type);
}

LaszipVlr parseLaszipVlr(const std::uint8_t* p, std::size_t size, const std::string& fileName) {
    if (size < 34)
        fail(fileName, "the laszip VLR has only " + std::to_string(size) + " bytes (at least 34 needed)");
    LaszipVlr v;
    v.compressor = load<std::uint16_t>(p);
    v.coder = load<std::uint16_t>(p + 2);
    v.versionMajor = p[4];
    v.versionMinor = p[5];
    v.versionRevision = load<std::uint16_t>(p + 6);
    v.options = load<std::uint32_t>(p + 8);
    v.chunkSize = load<std::uint32_t>(p + 12);
    // p + 16 and p + 24: number and offset of special EVLRs, unused by every writer.
    const std::uint16_t itemCount = load<std::uint16_t>(p + 32);
    if (34 + 6 * std::size_t(itemCount) > size)
        fail(fileName, "the laszip VLR lists " + std::to_string(itemCount) + " items but has room for " +
                           std::to_string((size - 34) / 6));
    for (std::uint16_t i = 0; i < itemCount; ++i) {
        const std::uint8_t* q = p + 34 + 6 * std::size_t(i);
        LazItem item;
        item.type = LazItemType(load<std::uint16_t>(q));
        item.size = load<std::uint16_t>(q + 2);
        item.version = load<std::uint16_t>(q + 4);
        v.items.push_back(item);
    }
    return v;
}

void checkDecodable(const LaszipVlr& v, const LasHeader& header, const std::string& fileName) {
    if (v.coder != 0)
        fail(fileName,
             "LAZ coder " + std::to_string(v.coder) + " is not supported (only the arithmetic coder 0)");
    switch (LazCompressor(v.compressor)) {
    case LazCompressor::PointwiseChunked:
    case LazCompressor::LayeredChunked:
        break;
    case LazCompressor::Pointwise:
        fail(fileName,
             "LAZ compressor 1 (the point-wise stream of LASzip 1.0, without chunks) is not supported; "
             "recompress the file with a current LASzip");
    case LazCompressor::None:
        fail(fileName, "the laszip VLR says compressor 0 (none) for a compressed file");
    default:
        fail(fileName, "unknown LAZ compressor " + std::to_string(v.compressor));
    }
    if (v.chunkSize == 0) fail(fileName, "the laszip VLR gives a chunk size of 0 points");
    const bool layered = LazCompressor(v.compressor) == LazCompressor::LayeredChunked;

    std::uint32_t total = 0;
    for (const LazItem& item : v.items) {
        const std::string name = lazItemName(std::uint16_t(item.type));
        const std::uint16_t t = std::uint16_t(item.type);
        if (t > std::uint16_t(LazItemType::Byte14) ||
            (t >= std::uint16_t(LazItemType::Short) && t <= std::uint16_t(LazItemType::Double)))
            fail(fileName, "LAZ " + name + " items are not supported");
        if (item.type == LazItemType::WavePacket13 || item.type == LazItemType::WavePacket14)
            fail(fileName, "LAZ " + name + " items (waveform packets) are not supported");
        if (isPointwiseType(item.type)) {
            if (item.version != 1 && item.version != 2)
                fail(fileName, "LAZ " + name + " items of version " + std::to_string(item.version) +
                                   " are not supported (versions 1 and 2 are)");
            if (layered) fail(fileName, "LAZ " + name + " items cannot be in layered chunks (compressor 3)");
        } else {
            if (item.version != 3)
                fail(fileName, "LAZ " + name + " items of version " + std::to_string(item.version) +
                                   " are not supported (version 3 is)");
            if (!layered)
                fail(fileName, "LAZ " + name +
                                   " items need layered chunks (compressor 3), the file says compressor " +
                                   std::to_string(v.compressor));
        }
        const std::uint16_t fixed = fixedItemSize(item.type);
        if ((fixed && item.size != fixed) || item.size == 0)
            fail(fileName, "LAZ " + name + " item of " + std::to_string(item.size) + " bytes");
        total += item.size;
    }

    // The items must be exactly the point format's fields followed by its extra bytes.
    const std::vector<LazItemType> base = baseItems(header.pointFormat);
    bool matches = v.items.size() == base.size() || v.items.size() == base.size() + 1;
    for (std::size_t i = 0; matches && i < v.items.size(); ++i) {
        if (i < base.size())
            matches = v.items[i].type == base[i];
        else
            matches = v.items[i].type == (layered ? LazItemType::Byte14 : LazItemType::Byte);
    }
    if (!matches) {
        std::string list;
        for (const LazItem& item : v.items)
            list += (list.empty() ? "" : ", ") + lazItemName(std::uint16_t(item.type));
        fail(fileName,
             "the LAZ items (" + list + ") do not match point format " + std::to_string(header.pointFormat));
    }
    if (total != header.pointRecordLength)
        fail(fileName, "the LAZ items cover " + std::to_string(total) + " bytes of a " +
                           std::to_string(header.pointRecordLength) + "-byte point record");
}

} // namespace pointio::laz
