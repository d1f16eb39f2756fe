#pragma once
// Helpers of the LAZ tests: whole files in memory, decoding them whole, and the point records of
// the uncompressed twins.
#include "pointio/LasHeader.h"
#include "pointio/MappedFile.h"
#include "laz/LazDecoderImpl.h"
#include "testing/TestData.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace laztest {

// Throws when the file cannot be read, so a missing file fails its test instead of handing an
// empty buffer to the byte-patching helpers.
inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open test file " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline pointio::LasHeader headerOf(const std::vector<std::uint8_t>& file) {
    return pointio::parseLasHeader(file.data(), file.size(), "test.laz");
}

// Every record of a LAZ file held in memory, read in blocks of `block` points. Grows with what is
// delivered, so a header that lies about the count cannot make the test allocate it.
inline std::vector<std::uint8_t> decodeAll(const std::vector<std::uint8_t>& file,
                                           const pointio::laz::DecoderOptions& options = {},
                                           std::size_t block = 4096) {
    const pointio::LasHeader h = headerOf(file);
    auto decoder = pointio::laz::openLazDecoder(h, file.data(), file.size(), "test.laz", options);
    std::vector<std::uint8_t> records, buffer(block * h.pointRecordLength);
    while (std::size_t n = decoder->read(buffer.data(), block))
        records.insert(records.end(), buffer.begin(),
                       buffer.begin() + std::ptrdiff_t(n * h.pointRecordLength));
    return records;
}

// The point records of an uncompressed LAS file, as stored.
inline std::vector<std::uint8_t> lasRecords(const std::string& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    const pointio::LasHeader h = headerOf(file);
    const auto begin = file.begin() + std::ptrdiff_t(h.offsetToPointData);
    return std::vector<std::uint8_t>(begin, begin + std::ptrdiff_t(h.pointCount * h.pointRecordLength));
}

template <typename T> T field(const std::uint8_t* record, std::size_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof(T));
    return v;
}

} // namespace laztest
