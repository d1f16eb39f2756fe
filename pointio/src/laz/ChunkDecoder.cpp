#include "ChunkDecoder.h"
#include "LayeredChunkDecoder.h"
#include "PointwiseChunkDecoder.h"

namespace pointio::laz {

std::unique_ptr<ChunkDecoder> makeChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                               const std::uint8_t* begin, const std::uint8_t* end,
                                               std::uint64_t points, bool endKnown) {
    if (LazCompressor(vlr.compressor) == LazCompressor::LayeredChunked)
        return makeLayeredChunkDecoder(vlr, recordLength, begin, end, points);
    return makePointwiseChunkDecoder(vlr, recordLength, begin, end, points, endKnown);
}

std::size_t layerCount(const LaszipVlr& vlr) {
    return LazCompressor(vlr.compressor) == LazCompressor::LayeredChunked ? layeredLayerCount(vlr) : 0;
}

} // namespace pointio::laz
