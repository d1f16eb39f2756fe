// Reader of LAS 1.0-1.4 files (point formats 0-10) and, through the LAZ decoder, of LAZ files.
// Uncompressed records are copied from the file in short runs and converted; compressed ones are
// first decompressed into a block buffer in the same record layout. Both go through
// LasRecordDecoder, so LAS and LAZ files give the same numbers.
#include "Readers.h"
#include "las/LasRecordDecoder.h"
#include "pointio/LasHeader.h"
#include "pointio/LazDecoder.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"

#include <algorithm>
#include <memory>
#include <string>

namespace pointio {

namespace {

// Bytes of raw records copied and converted at a time (the copy buffer stays in the L2 cache).
constexpr std::size_t kCopyBytes = 256 * 1024;

class LasReader final : public PointReader {
public:
    explicit LasReader(std::shared_ptr<MappedFile> file)
        : file_(std::move(file)), header_(parseLasHeader(file_->data(), file_->size(), file_->path())),
          decoder_(header_), end_(header_.pointCount) {
        if (header_.compressed && header_.pointCount > 0) laz_ = openLazDecoder(header_, *file_);
    }

    // The part [first, first + count) of an uncompressed file whose header is already checked.
    LasReader(std::shared_ptr<MappedFile> file, const LasHeader& header, std::uint64_t first,
              std::uint64_t count)
        : file_(std::move(file)), header_(header), decoder_(header_), done_(first), end_(first + count) {}

    std::string driver() const override { return "readers.las"; }
    std::uint64_t pointCount() const override { return header_.pointCount; }
    std::uint64_t reservablePoints() const override {
        // Compressed: one point per byte of the file covers every real LAZ file (they take 2 to 8
        // bytes a point); a denser claim is only believed as its points arrive.
        return header_.compressed ? std::min<std::uint64_t>(header_.pointCount, file_->size())
                                  : header_.pointCount;
    }
    bool hasColor() const override { return decoder_.hasColor(); }
    bool hasIntensity() const override { return true; }

    std::size_t read(PointBlock& block, std::size_t maxPoints) override {
        block = PointBlock{};
        const std::uint64_t left = end_ - done_;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({left, maxPoints, kMaxBlockPoints}));
        if (n == 0) return 0;
        columns_.reserveBlock(n, hasColor(), true);
        const std::size_t stride = header_.pointRecordLength;
        if (!laz_) {
            // parseLasHeader checked that every record lies inside the file. Records are copied
            // from the page cache in runs small enough to stay in cache while they are converted.
            const std::size_t run = std::min(n, std::max<std::size_t>(1, kCopyBytes / stride));
            if (records_.size() < run * stride) records_.resize(run * stride);
            for (std::size_t at = 0; at < n; at += run) {
                const std::size_t m = std::min(run, n - at);
                file_->readAt(header_.offsetToPointData + (done_ + at) * stride, m * stride, records_.data());
                decoder_.decode(records_.data(), m, columns_, at);
            }
        } else {
            if (records_.size() < n * stride) records_.resize(n * stride);
            const std::size_t got = laz_->read(records_.data(), n);
            if (got == 0 || got > n)
                throw PointIoError(file_->path() + ": compressed point data ends after " +
                                   std::to_string(done_) + " of " + std::to_string(header_.pointCount) +
                                   " points");
            n = got;
            decoder_.decode(records_.data(), n, columns_);
        }
        done_ += n;
        columns_.publish(block, n, hasColor(), true);
        return n;
    }

    std::unique_ptr<PointReader> readerOfPart(std::uint64_t first, std::uint64_t count) const override {
        if (header_.compressed) return nullptr;
        if (first > header_.pointCount || count > header_.pointCount - first)
            throw PointIoError(file_->path() + ": points " + std::to_string(first) + " to " +
                               std::to_string(first + count) + " asked of a file of " +
                               std::to_string(header_.pointCount) + " points");
        return std::make_unique<LasReader>(file_, header_, first, count);
    }

private:
    std::shared_ptr<MappedFile> file_; // outlives laz_, which reads from it; shared with the parts
    LasHeader header_;
    LasRecordDecoder decoder_;
    std::unique_ptr<LazDecoder> laz_;
    std::vector<std::uint8_t> records_; // raw records: a run copied from the file, or a decompressed block
    PointColumns columns_;
    std::uint64_t done_ = 0;
    std::uint64_t end_ = 0; // one past the last point this reader delivers
};

} // namespace

std::unique_ptr<PointReader> openLasReader(std::unique_ptr<MappedFile> file) {
    return std::make_unique<LasReader>(std::move(file));
}

std::unique_ptr<PointReader> openLasReader(const std::string& path) {
    return openLasReader(std::make_unique<MappedFile>(path));
}

} // namespace pointio
