#include "pointio/LasHeader.h"
#include "pointio/PointIoError.h"
#include "Bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pointio {

namespace {

using bytes::load;

[[noreturn]] void fail(const std::string& fileName, const std::string& what) {
    throw PointIoError(fileName + ": " + what);
}

std::string fixedString(const std::uint8_t* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

std::uint16_t LasHeader::baseRecordLength(std::uint8_t format) {
    static const std::uint16_t lengths[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    return format <= 10 ? lengths[format] : 0;
}

bool LasHeader::hasRgb() const {
    return pointFormat == 2 || pointFormat == 3 || pointFormat == 5 || pointFormat == 7 || pointFormat == 8 ||
           pointFormat == 10;
}

bool LasHeader::hasGpsTime() const {
    return pointFormat != 0 && pointFormat != 2;
}

const LasVlr* LasHeader::findVlr(const std::string& userId, std::uint16_t recordId) const {
    for (const LasVlr& v : vlrs)
        if (v.userId == userId && v.recordId == recordId) return &v;
    return nullptr;
}

LasHeader parseLasHeader(const std::uint8_t* d, std::size_t fileSize, const std::string& fileName) {
    // The LAS 1.0-1.2 header is 227 bytes; anything shorter cannot be a LAS file.
    if (fileSize < 227)
        fail(fileName, "file too short for a LAS header (" + std::to_string(fileSize) + " bytes)");
    if (std::memcmp(d, "LASF", 4) != 0) fail(fileName, "not a LAS file (signature is not LASF)");

    LasHeader h;
    h.fileSourceId = load<std::uint16_t>(d + 4);
    h.globalEncoding = load<std::uint16_t>(d + 6);
    h.versionMajor = d[24];
    h.versionMinor = d[25];
    if (h.versionMajor != 1 || h.versionMinor > 4)
        fail(fileName, "unsupported LAS version " + std::to_string(h.versionMajor) + "." +
                           std::to_string(h.versionMinor));
    h.creationDay = load<std::uint16_t>(d + 90);
    h.creationYear = load<std::uint16_t>(d + 92);
    h.headerSize = load<std::uint16_t>(d + 94);
    h.offsetToPointData = load<std::uint32_t>(d + 96);
    h.vlrCount = load<std::uint32_t>(d + 100);
    h.rawPointFormat = d[104];
    h.compressed = (h.rawPointFormat & 0x80) != 0;
    h.pointFormat = h.rawPointFormat & 0x3f;
    h.pointRecordLength = load<std::uint16_t>(d + 105);
    std::uint64_t legacyCount = load<std::uint32_t>(d + 107);
    for (int i = 0; i < 3; ++i) {
        h.scale[i] = load<double>(d + 131 + 8 * i);
        h.offset[i] = load<double>(d + 155 + 8 * i);
        h.max[i] = load<double>(d + 179 + 16 * i);
        h.min[i] = load<double>(d + 187 + 16 * i);
    }

    if (h.headerSize < 227 || h.headerSize > fileSize)
        fail(fileName, "header size " + std::to_string(h.headerSize) + " does not fit the file");
    h.pointCount = legacyCount;
    if (h.versionMinor >= 4) {
        if (h.headerSize < 375)
            fail(fileName, "LAS 1.4 header size " + std::to_string(h.headerSize) + " is below 375");
        h.evlrStart = load<std::uint64_t>(d + 235);
        h.evlrCount = load<std::uint32_t>(d + 243);
        std::uint64_t count64 = load<std::uint64_t>(d + 247);
        if (count64 != 0) h.pointCount = count64;
    }

    if (h.pointFormat > 10) fail(fileName, "unknown point data format " + std::to_string(h.pointFormat));
    const std::uint16_t base = LasHeader::baseRecordLength(h.pointFormat);
    if (h.pointRecordLength < base)
        fail(fileName, "point record length " + std::to_string(h.pointRecordLength) + " is below the " +
                           std::to_string(base) + " bytes of point format " + std::to_string(h.pointFormat));
    static const char* const axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(h.scale[i]) || h.scale[i] == 0.0 || !std::isfinite(h.offset[i]))
            fail(fileName, "invalid scale or offset in the header");
        // A coordinate is offset + scale * a 32-bit integer. A scale whose every coordinate is out of
        // reach of double precision, or whose single step is wider than the whole box the header's
        // bounds describe (and than a metre), cannot express those bounds: the file is damaged.
        // The bounds themselves are not trusted further (some writers store them unscaled).
        const double step = std::abs(h.scale[i]);
        const double reach = std::abs(h.offset[i]) + step * 2147483648.0;
        double extent = 1.0;
        for (double bound : {h.min[i], h.max[i]})
            if (std::isfinite(bound)) extent = std::max(extent, std::abs(bound - h.offset[i]));
        if (!std::isfinite(reach) || reach > 1e300 || step > extent)
            fail(fileName, std::string("the ") + axes[i] + " scale " + shortNumber(h.scale[i]) +
                               " cannot express the header's bounds");
    }
    if (h.offsetToPointData < h.headerSize || h.offsetToPointData > fileSize)
        fail(fileName, "offset to point data " + std::to_string(h.offsetToPointData) +
                           " lies outside the file (" + std::to_string(fileSize) + " bytes)");

    // VLRs lie between the header and the point data; each has a 54-byte header.
    std::uint64_t pos = h.headerSize;
    for (std::uint32_t i = 0; i < h.vlrCount; ++i) {
        if (pos + 54 > h.offsetToPointData)
            fail(fileName, "VLR " + std::to_string(i) + " of " + std::to_string(h.vlrCount) +
                               " runs past the start of the point data");
        LasVlr v;
        v.userId = fixedString(d + pos + 2, 16);
        v.recordId = load<std::uint16_t>(d + pos + 18);
        v.dataSize = load<std::uint16_t>(d + pos + 20);
        v.dataOffset = pos + 54;
        if (v.dataOffset + v.dataSize > h.offsetToPointData)
            fail(fileName, "VLR " + std::to_string(i) + " payload runs past the start of the point data");
        h.vlrs.push_back(v);
        pos = v.dataOffset + v.dataSize;
    }

    if (!h.compressed) {
        const std::uint64_t available = fileSize - h.offsetToPointData;
        if (h.pointCount > available / h.pointRecordLength)
            fail(fileName, "header claims " + std::to_string(h.pointCount) + " points of " +
                               std::to_string(h.pointRecordLength) + " bytes, but only " +
                               std::to_string(available) + " bytes of point data follow");
    }

    // EVLRs (LAS 1.4) follow the point data; they carry nothing we read, but a LAZ file with
    // EVLRs needs their start to bound the compressed data.
    if (h.evlrCount > 0 && h.evlrStart > 0) {
        std::uint64_t epos = h.evlrStart;
        for (std::uint32_t i = 0; i < h.evlrCount; ++i) {
            if (epos > fileSize || fileSize - epos < 60)
                fail(fileName, "EVLR " + std::to_string(i) + " lies outside the file");
            LasVlr v;
            v.extended = true;
            v.userId = fixedString(d + epos + 2, 16);
            v.recordId = load<std::uint16_t>(d + epos + 18);
            v.dataSize = load<std::uint64_t>(d + epos + 20);
            v.dataOffset = epos + 60;
            if (v.dataSize > fileSize - v.dataOffset)
                fail(fileName, "EVLR " + std::to_string(i) + " payload runs past the end of the file");
            h.vlrs.push_back(v);
            epos = v.dataOffset + v.dataSize;
        }
    }
    return h;
}

} // namespace pointio
