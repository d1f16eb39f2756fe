#pragma once
#include "ChunkDecoder.h"

namespace pointio::laz {

// Decoder of a chunk of `points` records of point formats 0-5 (compressor 2) stored in
// [begin, end); see makeChunkDecoder for `endKnown`.
std::unique_ptr<ChunkDecoder> makePointwiseChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                                        const std::uint8_t* begin, const std::uint8_t* end,
                                                        std::uint64_t points, bool endKnown);

} // namespace pointio::laz
