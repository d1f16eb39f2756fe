// The LAZ decoder: finds the chunks and decodes them, in parallel when there are several.
//
// Parallel decoding: worker threads take chunks in file order and decode each into pieces of at
// most DecoderOptions::pieceBytes; the reader hands the pieces out in file order. At most
// `chunksInFlight` chunks are started ahead of the one being read and each holds at most two
// finished pieces, so memory stays bounded whatever a chunk claims to hold.
#include "pointio/LazDecoder.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"
#include "ChunkDecoder.h"
#include "ChunkTable.h"
#include "LazDecoderImpl.h"
#include "LaszipVlr.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pointio {

namespace laz {

namespace {

// Bounds a chunk's finished but unread pieces; a worker waits for room before adding a third.
constexpr std::size_t kPiecesPerChunk = 2;

// Rough size of one chunk decoder's models, dominated by the 256-symbol models of extra bytes.
std::size_t decoderStateBytes(const LaszipVlr& vlr) {
    // One MiB plus 2400 bytes per extra byte and context; layered chunks keep four channel
    // contexts. Example: 100 layered extra bytes give 1 MiB + 100*4*2400, about 2 MB.
    std::size_t extra = 0;
    for (const LazItem& item : vlr.items)
        if (item.type == LazItemType::Byte || item.type == LazItemType::Byte14) extra += item.size;
    const std::size_t contexts = LazCompressor(vlr.compressor) == LazCompressor::LayeredChunked ? 4 : 1;
    return (std::size_t(1) << 20) + extra * contexts * 2400;
}

class ChunkedLazDecoder final : public LazDecoder {
public:
    ChunkedLazDecoder(const LaszipVlr& vlr, ChunkTable table, std::uint16_t recordLength,
                      const std::uint8_t* data, std::string fileName, const DecoderOptions& options)
        : vlr_(vlr), table_(std::move(table)), recordLength_(recordLength), data_(data),
          fileName_(std::move(fileName)) {
        // Zero means the hardware thread count, at least one.
        unsigned threads =
            options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        // Keep the decoders' models within about a gigabyte (only files with thousands of extra
        // bytes per record come near it).
        threads = unsigned(std::min<std::size_t>(
            threads, std::max<std::size_t>(1, (std::size_t(1) << 30) / decoderStateBytes(vlr_))));
        // Never more threads than chunks: three chunks with eight threads use three.
        threads = unsigned(std::min<std::size_t>(threads, table_.chunks.size()));
        // A sequential table forces serial decoding, since each chunk starts where the previous
        // one ended.
        parallel_ = threads > 1 && !table_.sequential;
        threads_ = threads;
        // Example: 1 MiB pieces of 38-byte records hold 27594 points; records larger than a piece
        // still give one point per piece.
        piecePoints_ = std::max<std::size_t>(1, options.pieceBytes / recordLength_);
        // Zero means two chunks per thread ahead of the one being read.
        window_ = options.chunksInFlight ? options.chunksInFlight : 2 * std::size_t(threads);
    }

    // stop_ is set under the lock so workers waiting on either wait see it. Each worker returns
    // without touching slots, and all are joined before members go away.
    ~ChunkedLazDecoder() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // The stored failure makes every read after an error fail with the same exception.
    std::size_t read(std::uint8_t* out, std::size_t maxPoints) override {
        if (failure_) std::rethrow_exception(failure_);
        return parallel_ ? readParallel(out, maxPoints) : readSerial(out, maxPoints);
    }

private:
    // Chunk numbers in messages are 1-based.
    std::string chunkContext(std::size_t index) const {
        return fileName_ + ": LAZ chunk " + std::to_string(index + 1) + " of " +
               std::to_string(table_.chunks.size()) + ": ";
    }

    std::unique_ptr<ChunkDecoder> openChunk(std::size_t index, std::uint64_t offset,
                                            std::uint64_t bytes) const {
        try {
            return makeChunkDecoder(vlr_, recordLength_, data_ + offset, data_ + offset + bytes,
                                    table_.chunks[index].points, !table_.sequential);
        } catch (const PointIoError& e) {
            throw PointIoError(chunkContext(index) + e.what());
        }
    }

    void decodeInto(ChunkDecoder& decoder, std::size_t index, std::uint8_t* out, std::size_t count) const {
        try {
            decoder.decode(out, count);
        } catch (const PointIoError& e) {
            throw PointIoError(chunkContext(index) + e.what());
        }
    }

    // ---- one thread: decode straight into the caller's buffer ----

    std::size_t readSerial(std::uint8_t* out, std::size_t maxPoints) {
        // decoder_ and chunkDone_ persist across calls, so one chunk may span several reads.
        std::size_t written = 0;
        try {
            while (written < maxPoints && chunk_ < table_.chunks.size()) {
                const LazChunk& c = table_.chunks[chunk_];
                if (!decoder_) {
                    std::uint64_t offset = c.offset, bytes = c.bytes;
                    if (table_.sequential && chunk_ > 0) {
                        // Without a table a chunk starts where the previous one's stream ended.
                        const std::uint64_t end = table_.chunks[0].offset + table_.chunks[0].bytes;
                        // The previous chunk's decoder reported where its data ended. The end of
                        // all point data is taken from the first entry's offset and byte count.
                        offset = std::uint64_t(sequentialNext_ - data_);
                        if (offset > end)
                            throw PointIoError(chunkContext(chunk_) +
                                               "starts past the end of the point data");
                        bytes = end - offset;
                    }
                    decoder_ = openChunk(chunk_, offset, bytes);
                    chunkDone_ = 0;
                }
                // Limited by both the caller's room and the points left in the chunk.
                const std::size_t n =
                    std::size_t(std::min<std::uint64_t>(maxPoints - written, c.points - chunkDone_));
                decodeInto(*decoder_, chunk_, out + written * recordLength_, n);
                written += n;
                chunkDone_ += n;
                if (chunkDone_ == c.points) {
                    // Saved before the decoder is released, for the next chunk's start.
                    sequentialNext_ = decoder_->position();
                    decoder_.reset();
                    ++chunk_;
                }
            }
        } catch (...) {
            // Points already written are returned; the stored failure is rethrown on the next
            // read.
            failure_ = std::current_exception();
            if (written == 0) throw;
        }
        return written;
    }

    // ---- several threads ----

    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::size_t points = 0;
    };
    struct Slot {
        std::deque<Piece> pieces;
        bool done = false;
        std::exception_ptr error;
    };

    // Started on the first parallel read, not in the constructor.
    void startWorkers() {
        for (unsigned i = 0; i < threads_; ++i)
            workers_.emplace_back([this] { work(); });
    }

    // Called with mutex_ held.
    std::vector<std::uint8_t> takeBuffer() {
        if (freeBuffers_.empty()) return {};
        std::vector<std::uint8_t> b = std::move(freeBuffers_.back());
        freeBuffers_.pop_back();
        return b;
    }

    void work() {
        const std::size_t chunkCount = table_.chunks.size();
        for (;;) {
            std::size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A worker only takes a chunk inside the window past the oldest unconsumed one.
                // Example: consumed_ 5 and window 4 admit chunks up to 8.
                workCv_.wait(lock, [&] {
                    return stop_ || nextChunk_ >= chunkCount || nextChunk_ < consumed_ + window_;
                });
                if (stop_ || nextChunk_ >= chunkCount) return;
                index = nextChunk_++;
                // The slot is appended in the same lock as the index is taken, so slots_ stays in
                // chunk order and slot() can index by index - consumed_.
                slots_.emplace_back();
            }
            std::exception_ptr error;
            try {
                const LazChunk& c = table_.chunks[index];
                std::unique_ptr<ChunkDecoder> decoder = openChunk(index, c.offset, c.bytes);
                std::uint64_t left = c.points;
                while (left > 0) {
                    Piece piece;
                    piece.points = std::size_t(std::min<std::uint64_t>(left, piecePoints_));
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        piece.bytes = takeBuffer();
                    }
                    piece.bytes.resize(piece.points * recordLength_);
                    // Decoding happens outside the lock, so workers decode concurrently.
                    decodeInto(*decoder, index, piece.bytes.data(), piece.points);
                    left -= piece.points;
                    std::unique_lock<std::mutex> lock(mutex_);
                    // Waits until the reader has taken a piece; the reader notifies workCv_ after
                    // each.
                    workCv_.wait(lock, [&] { return stop_ || slot(index).pieces.size() < kPiecesPerChunk; });
                    if (stop_) return;
                    slot(index).pieces.push_back(std::move(piece));
                    readyCv_.notify_all();
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            slot(index).error = error;
            slot(index).done = true;
            readyCv_.notify_all();
        }
    }

    // The slot of a chunk in flight; called with mutex_ held.
    Slot& slot(std::size_t index) { return slots_[index - consumed_]; }

    // The current piece is drained before the lock is taken for the next one.
    std::size_t readParallel(std::uint8_t* out, std::size_t maxPoints) {
        std::size_t written = 0;
        while (written < maxPoints) {
            if (piecePos_ < piece_.points) {
                const std::size_t n = std::min(maxPoints - written, piece_.points - piecePos_);
                std::memcpy(out + written * recordLength_, piece_.bytes.data() + piecePos_ * recordLength_,
                            n * recordLength_);
                written += n;
                piecePos_ += n;
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            // All chunks consumed: the end of the points.
            if (consumed_ >= table_.chunks.size()) break;
            if (workers_.empty()) startWorkers();
            // Waits until the oldest chunk has a piece or has finished.
            readyCv_.wait(lock, [&] {
                return !slots_.empty() && (!slots_.front().pieces.empty() || slots_.front().done);
            });
            Slot& s = slots_.front();
            if (!s.pieces.empty()) {
                // The finished piece's buffer goes back for a worker to reuse.
                if (!piece_.bytes.empty()) freeBuffers_.push_back(std::move(piece_.bytes));
                piece_ = std::move(s.pieces.front());
                s.pieces.pop_front();
                piecePos_ = 0;
            } else if (s.error) {
                // Stops all workers. Points written in this call are returned first, and the error
                // is rethrown on the next read.
                failure_ = s.error;
                stop_ = true;
                lock.unlock();
                workCv_.notify_all();
                if (written > 0) return written;
                std::rethrow_exception(failure_);
            } else {
                // Finished and empty: moving consumed_ on widens the window, and the notify below
                // wakes a worker for the next chunk.
                slots_.pop_front();
                ++consumed_;
            }
            lock.unlock();
            workCv_.notify_all();
        }
        return written;
    }

    const LaszipVlr vlr_;
    const ChunkTable table_;
    const std::uint16_t recordLength_;
    const std::uint8_t* const data_;
    const std::string fileName_;
    bool parallel_ = false;
    unsigned threads_ = 1;
    std::size_t piecePoints_ = 1;
    std::size_t window_ = 2;
    std::exception_ptr failure_; // once a read failed, every further read fails alike

    // one thread
    std::size_t chunk_ = 0;
    std::unique_ptr<ChunkDecoder> decoder_;
    std::uint64_t chunkDone_ = 0;
    const std::uint8_t* sequentialNext_ = nullptr;

    // several threads
    std::mutex mutex_;
    std::condition_variable workCv_;  // workers wait for room in the window or in their slot
    std::condition_variable readyCv_; // the reader waits for a piece or the end of a chunk
    std::vector<std::thread> workers_;
    std::deque<Slot> slots_; // chunks [consumed_, nextChunk_)
    std::size_t consumed_ = 0;
    std::size_t nextChunk_ = 0;
    bool stop_ = false;
    std::vector<std::vector<std::uint8_t>> freeBuffers_;
    Piece piece_;
    std::size_t piecePos_ = 0;
};

// A file that holds no points.
class EmptyLazDecoder final : public LazDecoder {
public:
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
};

} // namespace

std::unique_ptr<LazDecoder> openLazDecoder(const LasHeader& header, const std::uint8_t* data,
                                           std::size_t size, const std::string& fileName,
                                           const DecoderOptions& options) {
    // The VLR is bounds-checked, parsed and checked before a file with no points returns, so an
    // empty file still needs a valid VLR. The subtraction form of the bounds test avoids
    // overflowing offset plus size.
    const LasVlr* vlr = header.findVlr("laszip encoded", 22204);
    if (!vlr)
        throw PointIoError(fileName +
                           ": compressed point data without the laszip VLR (\"laszip encoded\", 22204)");
    if (vlr->dataOffset > size || vlr->dataSize > size - vlr->dataOffset)
        throw PointIoError(fileName + ": the laszip VLR lies outside the file");
    const LaszipVlr laszip = parseLaszipVlr(data + vlr->dataOffset, std::size_t(vlr->dataSize), fileName);
    checkDecodable(laszip, header, fileName);
    if (header.pointCount == 0) return std::make_unique<EmptyLazDecoder>();
    // Only files with points read the chunk table.
    ChunkTable table = readChunkTable(laszip, header, data, size, fileName);
    return std::make_unique<ChunkedLazDecoder>(laszip, std::move(table), header.pointRecordLength, data,
                                               fileName, options);
}

} // namespace laz

// All options stay at their defaults except threads; zero means the hardware thread count.
std::unique_ptr<LazDecoder> openLazDecoder(const LasHeader& header, const MappedFile& file,
                                           unsigned threads) {
    laz::DecoderOptions options;
    options.threads = threads;
    return laz::openLazDecoder(header, file.data(), file.size(), file.path(), options);
}

} // namespace pointio
