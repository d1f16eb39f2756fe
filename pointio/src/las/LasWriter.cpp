#include "pointio/LasWriter.h"
#include "pointio/PointIoError.h"

#include "common/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <random>
#include <unistd.h>

namespace pointio {

namespace {

constexpr std::uint16_t kHeaderSize = 227;    // LAS 1.2 public header block, no VLRs
constexpr std::uint16_t kRecordLength = 34;   // point format 3
constexpr std::size_t kBufferBytes = 1 << 20; // records gathered before one write()

template <typename T> void put(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T)); // little endian, as every target we build for
}

void putText(std::uint8_t* p, std::size_t width, const std::string& text) {
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

} // namespace

LasWriter::LasWriter(const std::string& path, LasWriterOptions options)
    : path_(path), options_(std::move(options)) {
    for (double s : options_.scale)
        if (!std::isfinite(s) || s <= 0) throw PointIoError("cannot write " + path_ + ": invalid scale");
    if (options_.offset) {
        for (double o : *options_.offset)
            if (!std::isfinite(o)) throw PointIoError("cannot write " + path_ + ": invalid offset");
        offset_ = *options_.offset;
        offsetSet_ = true;
    }
    // Written through a temporary file beside the target that replaces it only once complete.
    file_ = std::make_unique<morvane::AtomicFile>(path_);
    if (!file_->valid()) {
        const std::string reason = file_->error();
        file_.reset();
        throw PointIoError("cannot write " + path_ + ": " + reason);
    }
    buffer_.resize(kBufferBytes / kRecordLength * kRecordLength);
    // Room for the header, completed by close().
    used_ = kHeaderSize;
    std::fill(buffer_.begin(), buffer_.begin() + kHeaderSize, 0);
}

LasWriter::~LasWriter() {
    if (!closed_) abandon();
}

void LasWriter::abandon() {
    if (file_) file_->discard();
}

void LasWriter::fail(const std::string& what) {
    failed_ = true;
    abandon();
    throw PointIoError("cannot write " + path_ + ": " + what);
}

void LasWriter::flush() {
    if (used_ > 0 && !file_->write(buffer_.data(), used_)) fail(file_->error());
    used_ = 0;
}

void LasWriter::write(const PointBlock& block) {
    if (failed_ || closed_)
        throw PointIoError("cannot write " + path_ + ": the writer is " + (closed_ ? "closed" : "failed"));
    if (block.count == 0) return;
    if (!block.x || !block.y || !block.z) fail("a block without coordinates");
    if (block.count > std::numeric_limits<std::uint32_t>::max() - count_)
        fail("more than 4294967295 points, the limit of a LAS 1.2 file");

    if (!offsetSet_) {
        const double* columns[3] = {block.x, block.y, block.z};
        for (int a = 0; a < 3; ++a) {
            double lo = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < block.count; ++i)
                if (std::isfinite(columns[a][i])) lo = std::min(lo, columns[a][i]);
            offset_[a] = std::isfinite(lo) ? std::floor(lo) : 0.0;
        }
        offsetSet_ = true;
    }

    const double lo = double(std::numeric_limits<std::int32_t>::min());
    const double hi = double(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < block.count; ++i) {
        const double world[3] = {block.x[i], block.y[i], block.z[i]};
        std::int32_t raw[3];
        for (int a = 0; a < 3; ++a) {
            const double v = std::round((world[a] - offset_[a]) / options_.scale[a]);
            if (!(v >= lo && v <= hi)) // also refuses NaN
                fail("point " + std::to_string(count_ + i) + " (" + std::to_string(world[0]) + ", " +
                     std::to_string(world[1]) + ", " + std::to_string(world[2]) +
                     ") is not finite or does not fit 32 bits at the chosen offset and scale");
            raw[a] = static_cast<std::int32_t>(v);
        }
        if (count_ + i == 0) {
            minRaw_ = {raw[0], raw[1], raw[2]};
            maxRaw_ = minRaw_;
        }
        for (int a = 0; a < 3; ++a) {
            minRaw_[a] = std::min(minRaw_[a], raw[a]);
            maxRaw_[a] = std::max(maxRaw_[a], raw[a]);
        }

        std::uint16_t intensity = 0;
        if (block.intensity) {
            const float v = block.intensity[i];
            intensity = v > 0 ? (v >= 65535.0f ? 65535 : std::uint16_t(std::lround(v))) : 0;
        }

        if (used_ + kRecordLength > buffer_.size()) flush();
        std::uint8_t* r = buffer_.data() + used_;
        std::memset(r, 0, kRecordLength);
        put<std::int32_t>(r, raw[0]);
        put<std::int32_t>(r + 4, raw[1]);
        put<std::int32_t>(r + 8, raw[2]);
        put<std::uint16_t>(r + 12, intensity);
        r[14] = 1 | (1 << 3); // return 1 of 1: each exported point is a single return
        // classification, scan angle, user data, point source and GPS time stay 0
        put<std::uint16_t>(r + 28, block.red ? block.red[i] : 0);
        put<std::uint16_t>(r + 30, block.green ? block.green[i] : 0);
        put<std::uint16_t>(r + 32, block.blue ? block.blue[i] : 0);
        used_ += kRecordLength;
    }
    count_ += block.count;
}

std::vector<std::uint8_t> LasWriter::headerBytes() const {
    std::vector<std::uint8_t> h(kHeaderSize, 0);
    std::uint8_t* d = h.data();
    std::memcpy(d, "LASF", 4);
    // File source ID, global encoding and project GUID stay 0.
    d[24] = 1; // version 1.2
    d[25] = 2;
    putText(d + 26, 32, options_.systemIdentifier);
    putText(d + 58, 32, options_.generatingSoftware);
    std::array<std::uint16_t, 2> date{0, 0};
    if (options_.creationDate) {
        date = *options_.creationDate;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        date = {std::uint16_t(utc.tm_year + 1900), std::uint16_t(utc.tm_yday + 1)};
    }
    put<std::uint16_t>(d + 90, date[1]);
    put<std::uint16_t>(d + 92, date[0]);
    put<std::uint16_t>(d + 94, kHeaderSize);
    put<std::uint32_t>(d + 96, kHeaderSize); // offset to point data: no VLRs
    put<std::uint32_t>(d + 100, 0);
    d[104] = 3;
    put<std::uint16_t>(d + 105, kRecordLength);
    put<std::uint32_t>(d + 107, std::uint32_t(count_));
    put<std::uint32_t>(d + 111, std::uint32_t(count_)); // every point is return 1
    for (int a = 0; a < 3; ++a) {
        put<double>(d + 131 + 8 * a, options_.scale[a]);
        put<double>(d + 155 + 8 * a, offset_[a]);
        const double lo = count_ ? double(minRaw_[a]) * options_.scale[a] + offset_[a] : 0.0;
        const double hi = count_ ? double(maxRaw_[a]) * options_.scale[a] + offset_[a] : 0.0;
        put<double>(d + 179 + 16 * a, hi);
        put<double>(d + 187 + 16 * a, lo);
    }
    return h;
}

void LasWriter::close() {
    if (closed_) return;
    if (failed_) throw PointIoError("cannot write " + path_ + ": the writer failed earlier");
    flush();
    const std::vector<std::uint8_t> header = headerBytes();
    ssize_t n;
    do
        n = ::pwrite(file_->fd(), header.data(), header.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(header.size())) fail(n < 0 ? std::strerror(errno) : "short header write");
    if (!file_->commit()) fail(file_->error());
    closed_ = true;
}

} // namespace pointio
