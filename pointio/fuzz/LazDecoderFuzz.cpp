// libFuzzer target of the LAZ decoder: the input is a whole LAZ file. Whatever the bytes, decoding
// must end in records or a PointIoError, never a crash, a sanitizer report or a hang.
//   laz_decoder_fuzz -max_total_time=60 corpus/ seeds/   (seeds: the files of testdata/laz)
#include "pointio/LasHeader.h"
#include "pointio/PointIoError.h"
#include "laz/LazDecoderImpl.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const pointio::LasHeader header = pointio::parseLasHeader(data, size, "fuzz.laz");
        if (!header.compressed) return 0;
        pointio::laz::DecoderOptions options;
        options.threads = 1;
        auto decoder = pointio::laz::openLazDecoder(header, data, size, "fuzz.laz", options);
        // A tiny stream of highly probable symbols may legitimately expand to many points; a
        // bounded number keeps each run short.
        const std::size_t block = 1024;
        std::vector<std::uint8_t> buffer(block * header.pointRecordLength);
        std::size_t total = 0;
        while (total < 200000) {
            const std::size_t n = decoder->read(buffer.data(), block);
            if (n == 0) break;
            total += n;
        }
    } catch (const pointio::PointIoError&) {
    }
    return 0;
}
