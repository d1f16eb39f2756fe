#pragma once
// Where the chunks of a LAZ file lie and how many points each holds.
//
// The point data starts with the 64-bit offset of the chunk table; the chunks follow. The table
// holds the byte size of every chunk (and, for variable chunks, its point count), compressed with
// the integer coder. Writers that could not seek back store -1 there and append the offset as the
// file's last 8 bytes; writers that were interrupted leave the offset at the start of the point
// data, with no table at all. Without a table the layered chunks are found by their own
// directories, and fixed-size point-wise chunks one after the other while decoding.
#include "LaszipVlr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointio::laz {

struct LazChunk {
    std::uint64_t offset = 0; // from the start of the file
    std::uint64_t bytes = 0;  // bytes the chunk may occupy
    std::uint64_t points = 0;
};

struct ChunkTable {
    // Chunks covering exactly the header's point count, in file order.
    std::vector<LazChunk> chunks;
    // No table for point-wise chunks: only the first chunk's offset is known; each further chunk
    // starts where the decoder of the previous one stopped reading. `bytes` then reaches to the
    // end of the point data.
    bool sequential = false;
};

// Reads the chunk table of the point data of a file of `size` bytes at `data`. Throws PointIoError
// naming `fileName` when the table lies outside the file, is corrupt, or its chunks do not fit the
// file or cannot hold the header's point count.
ChunkTable readChunkTable(const LaszipVlr& vlr, const LasHeader& header, const std::uint8_t* data,
                          std::size_t size, const std::string& fileName);

// The bytes of a chunk table (version 0) for these chunks: their byte sizes, and their point counts
// when `variable` (chunk size 0xFFFFFFFF). For tools and tests that assemble LAZ files.
std::vector<std::uint8_t> encodeChunkTable(const std::vector<LazChunk>& chunks, bool variable);

} // namespace pointio::laz
