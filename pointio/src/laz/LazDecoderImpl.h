#pragma once
// The LAZ decoder on a byte range (the mapped file, or a buffer in tests and the fuzz target),
// with the knobs the tests turn.
#include "pointio/LazDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pointio::laz {

struct DecoderOptions {
    unsigned threads = 0;              // 0: one per hardware thread
    std::size_t pieceBytes = 2u << 20; // chunks are handed from the workers in pieces of this size
    std::size_t chunksInFlight = 0;    // 0: twice the number of threads
};

// `data` (the whole file, `size` bytes) must outlive the decoder. `fileName` prefixes every message.
std::unique_ptr<LazDecoder> openLazDecoder(const LasHeader& header, const std::uint8_t* data,
                                           std::size_t size, const std::string& fileName,
                                           const DecoderOptions& options);

} // namespace pointio::laz
