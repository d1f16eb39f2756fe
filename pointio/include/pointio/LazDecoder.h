#pragma once
// Decompression of LAZ point data (the LASzip scheme) into uncompressed LAS point records.
//
// The LAS reader parses the header; for a compressed file it hands the header and the mapped file
// to openLazDecoder, whose decoder delivers the records in file order, in blocks, exactly as an
// uncompressed LAS file would hold them (pointRecordLength bytes per point, extra bytes included).
// The decoder reads the mapped bytes directly: the MappedFile must outlive it.
#include "pointio/LasHeader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pointio {

class MappedFile;

// Streams the decompressed records of a LAZ file. Chunks are decoded in parallel on up to
// `threads` threads (0: one per hardware thread); blocks still arrive in file order.
class LazDecoder {
public:
    virtual ~LazDecoder() = default;
    // Fills `out` with up to maxPoints records (out must hold maxPoints * pointRecordLength bytes);
    // returns the number of records written, 0 at the end. Throws PointIoError on corrupt data.
    virtual std::size_t read(std::uint8_t* out, std::size_t maxPoints) = 0;
};

// Reads the "laszip encoded" VLR (record 22204) and the chunk table. Throws PointIoError naming
// what is unsupported (compressor 1, unknown items or versions) or what does not fit the file.
std::unique_ptr<LazDecoder> openLazDecoder(const LasHeader& header, const MappedFile& file,
                                           unsigned threads = 0);

} // namespace pointio
