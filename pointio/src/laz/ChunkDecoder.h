#pragma once
// Decoding of one LAZ chunk: a run of points whose first record is stored raw and whose others are
// arithmetic-coded against their predecessors. Chunks share nothing, so each can be decoded on its
// own thread.
#include "LaszipVlr.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pointio::laz {

class ChunkDecoder {
public:
    virtual ~ChunkDecoder() = default;
    // Writes the chunk's next `count` records (recordLength bytes each) to `out`. The caller never
    // asks for more records than the chunk holds. Throws PointIoError on corrupt data.
    virtual void decode(std::uint8_t* out, std::size_t count) = 0;
    // End of the bytes the decoder has read so far.
    virtual const std::uint8_t* position() const = 0;
};

// A decoder for the chunk of `points` records stored in [begin, end); the VLR must have passed
// checkDecodable. Throws PointIoError when the chunk's own header does not fit [begin, end).
// After the last record every stream must have been read exactly to its end, else the chunk is
// corrupt (PointIoError); `end` is then the chunk's end, unless `endKnown` is false (point-wise
// chunks without a chunk table, whose `end` is the end of the point data).
std::unique_ptr<ChunkDecoder> makeChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                               const std::uint8_t* begin, const std::uint8_t* end,
                                               std::uint64_t points, bool endKnown = true);

// Number of layers a layered chunk stores for these items (their byte counts follow the count of
// points at the start of each chunk).
std::size_t layerCount(const LaszipVlr& vlr);

} // namespace pointio::laz
