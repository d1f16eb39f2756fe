// libFuzzer target of the E57 reader. Each input is read twice: as given (signature, header and
// page checksum checks), and with every page's checksum recomputed, so mutations get past the
// checksums into the XML, the section headers and the packets. Any exception other than
// PointIoError escapes and is reported as a crash, as are sanitizer findings.
//   e57_fuzz -dict=pointio/fuzz/e57.dict -max_len=65536 corpus/ testdata/e57
#include "e57/Crc32c.h"
#include "e57/E57Reader.h"

#include "pointio/PointIoError.h"

#include <cstdint>
#include <vector>

namespace {

void readAll(const std::uint8_t* data, std::size_t size) {
    try {
        auto reader = pointio::openE57ReaderFromMemory(data, size, "fuzz.e57");
        pointio::PointBlock block;
        volatile double sink = 0;
        while (std::size_t n = reader->read(block, 4096)) {
            sink = sink + block.x[n - 1] + block.y[0] + block.z[n / 2];
            if (block.red) sink = sink + block.red[n - 1] + block.green[0] + block.blue[n / 2];
            if (block.intensity) sink = sink + block.intensity[n - 1];
        }
    } catch (const pointio::PointIoError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAll(data, size);
    if (size >= 1024) {
        std::vector<std::uint8_t> sealed(data, data + size);
        for (std::size_t page = 0; page + 1024 <= sealed.size(); page += 1024) {
            const std::uint32_t crc = pointio::crc32c(sealed.data() + page, 1020);
            sealed[page + 1020] = std::uint8_t(crc >> 24);
            sealed[page + 1021] = std::uint8_t(crc >> 16);
            sealed[page + 1022] = std::uint8_t(crc >> 8);
            sealed[page + 1023] = std::uint8_t(crc);
        }
        readAll(sealed.data(), sealed.size());
    }
    return 0;
}
