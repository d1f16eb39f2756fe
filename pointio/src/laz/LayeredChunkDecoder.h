#pragma once
#include "ChunkDecoder.h"

namespace pointio::laz {

// Decoder of a layered chunk of point formats 6-10 (compressor 3) of `points` records stored in
// [begin, end). Reads the chunk's layer directory at once; throws PointIoError when it does not
// fit the chunk or its point count differs from `points`.
std::unique_ptr<ChunkDecoder> makeLayeredChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                                      const std::uint8_t* begin, const std::uint8_t* end,
                                                      std::uint64_t points);

// Layers the items store in each chunk: nine for POINT14, one for RGB14, two for RGBNIR14 and one
// per byte for BYTE14.
std::size_t layeredLayerCount(const LaszipVlr& vlr);

} // namespace pointio::laz
