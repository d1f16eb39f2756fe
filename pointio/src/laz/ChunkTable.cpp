#include "ChunkTable.h"
#include "ChunkDecoder.h"
#include "ArithmeticEncoder.h"
#include "IntegerDecoder.h"
#include "Bytes.h"

#include <cstring>

namespace pointio::laz {

namespace {

using bytes::load;

[[noreturn]] void fail(const std::string& fileName, const std::string& what) {
    throw PointIoError(fileName + ": " + what);
}

// Assigns point counts to fixed-size chunks until the header's count is covered.
void assignFixedCounts(std::vector<LazChunk>& chunks, std::uint64_t chunkSize, std::uint64_t total,
                       const std::string& fileName) {
    std::uint64_t remaining = total;
    std::size_t used = 0;
    for (; used < chunks.size() && remaining > 0; ++used) {
        chunks[used].points = std::min(chunkSize, remaining);
        remaining -= chunks[used].points;
    }
    if (remaining > 0)
        fail(fileName, "the chunk table lists " + std::to_string(chunks.size()) + " chunks of " +
                           std::to_string(chunkSize) + " points, too few for the " + std::to_string(total) +
                           " points of the header");
    chunks.resize(used);
}

// Keeps the chunks up to the header's point count (a writer may list more points than the header).
void clipVariableCounts(std::vector<LazChunk>& chunks, std::uint64_t total, const std::string& fileName) {
    std::uint64_t remaining = total;
    std::vector<LazChunk> kept;
    for (const LazChunk& c : chunks) {
        if (remaining == 0) break;
        if (c.points == 0) continue;
        kept.push_back(c);
        kept.back().points = std::min(c.points, remaining);
        remaining -= kept.back().points;
    }
    if (remaining > 0)
        fail(fileName, "the chunks hold " + std::to_string(total - remaining) + " points, fewer than the " +
                           std::to_string(total) + " of the header");
    chunks.swap(kept);
}

// Layered chunks without a table: each chunk's directory gives its point count and byte size.
std::vector<LazChunk> walkLayeredChunks(const LaszipVlr& vlr, std::uint16_t recordLength,
                                        const std::uint8_t* data, std::uint64_t begin, std::uint64_t end,
                                        std::uint64_t total, const std::string& fileName) {
    const std::uint64_t layers = layerCount(vlr);
    const std::uint64_t directory = recordLength + 4 + 4 * layers;
    std::vector<LazChunk> chunks;
    std::uint64_t pos = begin, remaining = total;
    while (remaining > 0) {
        if (pos > end || end - pos < directory)
            fail(fileName, "the LAZ file has no chunk table and its chunks end after " +
                               std::to_string(total - remaining) + " of " + std::to_string(total) +
                               " points");
        LazChunk c;
        c.offset = pos;
        c.points = load<std::uint32_t>(data + pos + recordLength);
        if (c.points == 0 ||
            (!vlr.variableChunks() && c.points != std::min<std::uint64_t>(vlr.chunkSize, remaining)))
            fail(fileName, "chunk " + std::to_string(chunks.size()) + " at byte " + std::to_string(pos) +
                               " gives an impossible point count " + std::to_string(c.points));
        std::uint64_t bytes = directory;
        for (std::uint64_t i = 0; i < layers; ++i)
            bytes += load<std::uint32_t>(data + pos + recordLength + 4 + 4 * i);
        if (bytes > end - pos)
            fail(fileName, "chunk " + std::to_string(chunks.size()) + " runs past the end of the point data");
        c.bytes = bytes;
        c.points = std::min(c.points, remaining);
        remaining -= c.points;
        chunks.push_back(c);
        pos += bytes;
    }
    return chunks;
}

} // namespace

ChunkTable readChunkTable(const LaszipVlr& vlr, const LasHeader& header, const std::uint8_t* data,
                          std::size_t size, const std::string& fileName) {
    ChunkTable table;
    const std::uint64_t total = header.pointCount;
    if (total == 0) return table;

    const std::uint64_t pointData = header.offsetToPointData;
    const std::uint64_t chunksStart = pointData + 8;
    if (chunksStart > size) fail(fileName, "the LAZ point data is too short for the chunk table offset");
    // The chunks end before the EVLRs (LAS 1.4) or at the end of the file.
    std::uint64_t dataEnd = size;
    if (header.evlrCount > 0 && header.evlrStart >= chunksStart && header.evlrStart < dataEnd)
        dataEnd = header.evlrStart;

    // A compressed point takes at least a bit of the stream (real files take 10 to 60), so the
    // bytes of the point data bound what the header may claim. Without this a damaged count makes
    // the chunks below, and every caller that trusts the count, reach for gigabytes.
    if (dataEnd < chunksStart || total / 8 > dataEnd - chunksStart)
        fail(fileName, "the header claims " + std::to_string(total) + " points, more than the " +
                           std::to_string(dataEnd < chunksStart ? 0 : dataEnd - chunksStart) +
                           " bytes of compressed point data can hold");

    std::int64_t tableOffset = load<std::int64_t>(data + pointData);
    if (tableOffset == -1 && size >= chunksStart + 8) // written by a non-seeking writer: at the end
        tableOffset = load<std::int64_t>(data + size - 8);

    const bool layered = LazCompressor(vlr.compressor) == LazCompressor::LayeredChunked;
    if (tableOffset == std::int64_t(pointData) || tableOffset == 0) {
        // The writer never came back to store the table.
        if (layered) {
            table.chunks =
                walkLayeredChunks(vlr, header.pointRecordLength, data, chunksStart, dataEnd, total, fileName);
            return table;
        }
        if (vlr.variableChunks())
            fail(fileName,
                 "the LAZ file has variable-size chunks but no chunk table (its writer was interrupted)");
        LazChunk first;
        first.offset = chunksStart;
        first.bytes = dataEnd - chunksStart;
        const std::uint64_t count = (total + vlr.chunkSize - 1) / vlr.chunkSize;
        // Each chunk holds at least its raw first record.
        if (count > first.bytes / header.pointRecordLength + 1)
            fail(fileName, "the LAZ point data is too short for " + std::to_string(total) + " points");
        table.chunks.assign(count, first);
        assignFixedCounts(table.chunks, vlr.chunkSize, total, fileName);
        table.sequential = true;
        return table;
    }

    if (tableOffset < std::int64_t(chunksStart) || std::uint64_t(tableOffset) > size ||
        size - std::uint64_t(tableOffset) < 8)
        fail(fileName, "the LAZ chunk table offset " + std::to_string(tableOffset) +
                           " lies outside the file (" + std::to_string(size) +
                           " bytes); the file may be truncated");
    const std::uint64_t tablePos = std::uint64_t(tableOffset);
    const std::uint32_t version = load<std::uint32_t>(data + tablePos);
    const std::uint32_t count = load<std::uint32_t>(data + tablePos + 4);
    if (version != 0) fail(fileName, "unknown LAZ chunk table version " + std::to_string(version));
    // Every chunk holds at least its raw first record, so the space before the table bounds the count.
    const std::uint64_t chunkSpace = tablePos - chunksStart;
    if (count > chunkSpace / header.pointRecordLength)
        fail(fileName, "the LAZ chunk table lists " + std::to_string(count) + " chunks, more than the " +
                           std::to_string(chunkSpace) + " bytes before it can hold");
    if (count == 0)
        fail(fileName, "the LAZ chunk table lists no chunks for " + std::to_string(total) + " points");

    ArithmeticDecoder dec;
    IntegerDecoder ic(32, 2);
    // The decoder's own errors (a stream that ends early) get the file's name here.
    auto next = [&](std::uint32_t previous, unsigned context) {
        try {
            return std::uint32_t(ic.decompress(dec, std::int32_t(previous), context));
        } catch (const PointIoError& e) {
            fail(fileName, std::string("LAZ chunk table: ") + e.what());
        }
    };
    try {
        dec.init(data + tablePos + 8, data + size);
    } catch (const PointIoError& e) {
        fail(fileName, std::string("LAZ chunk table: ") + e.what());
    }
    table.chunks.resize(count);
    std::uint64_t pos = chunksStart;
    std::uint32_t lastPoints = 0, lastBytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        LazChunk& c = table.chunks[i];
        if (vlr.variableChunks()) {
            lastPoints = next(lastPoints, 0);
            c.points = lastPoints;
        }
        lastBytes = next(lastBytes, 1);
        c.offset = pos;
        c.bytes = lastBytes;
        if (c.bytes > tablePos - pos)
            fail(fileName, "LAZ chunk " + std::to_string(i) + " of the chunk table (" +
                               std::to_string(c.bytes) + " bytes at byte " + std::to_string(pos) +
                               ") runs past the chunk table");
        pos += c.bytes;
    }
    if (vlr.variableChunks())
        clipVariableCounts(table.chunks, total, fileName);
    else
        assignFixedCounts(table.chunks, vlr.chunkSize, total, fileName);
    return table;
}

std::vector<std::uint8_t> encodeChunkTable(const std::vector<LazChunk>& chunks, bool variable) {
    ArithmeticEncoder enc;
    IntegerEncoder ic(enc, 32, 2);
    std::uint32_t lastPoints = 0, lastBytes = 0;
    for (const LazChunk& c : chunks) {
        if (variable) {
            ic.compress(std::int32_t(lastPoints), std::int32_t(std::uint32_t(c.points)), 0);
            lastPoints = std::uint32_t(c.points);
        }
        ic.compress(std::int32_t(lastBytes), std::int32_t(std::uint32_t(c.bytes)), 1);
        lastBytes = std::uint32_t(c.bytes);
    }
    const std::vector<std::uint8_t> coded = enc.finish();
    std::vector<std::uint8_t> out(8 + coded.size());
    const std::uint32_t version = 0, count = std::uint32_t(chunks.size());
    std::memcpy(out.data(), &version, 4);
    std::memcpy(out.data() + 4, &count, 4);
    std::copy(coded.begin(), coded.end(), out.begin() + 8);
    return out;
}

} // namespace pointio::laz
