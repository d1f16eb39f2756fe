// Chunks of point formats 0-5 (compressor 2): after the raw first record, one arithmetic stream
// in which every point is coded item by item (POINT10, GPSTIME11, RGB12, extra BYTEs), each item
// predicting from the previous point of the chunk.
#include "PointwiseChunkDecoder.h"
#include "ItemDecoding.h"
#include "StreamingMedian5.h"
#include "Bytes.h"

#include <cstring>
#include <vector>

// A second build of the point loops for newer x86-64 processors, chosen when the program loads;
// the baseline build runs everywhere else.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define MORVANE_LAZ_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef MORVANE_LAZ_CLONES
#define MORVANE_LAZ_CLONES
#endif

namespace pointio::laz {

namespace {

using bytes::load;

// Context of a point's return (return number r of n returns) for the coordinate predictions:
// single returns, first/last of two, and so on, mirrored for the invalid combinations.
const std::uint8_t kReturnMap[8][8] = {{15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},
                                       {13, 1, 2, 4, 7, 11, 11, 10},    {12, 3, 4, 5, 8, 12, 12, 11},
                                       {11, 6, 7, 8, 9, 13, 13, 12},    {10, 10, 11, 12, 13, 14, 14, 13},
                                       {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15}};

// Distance of a return from the last return (|n - r|): the context of the height prediction.
inline unsigned returnLevel(unsigned n, unsigned r) {
    return n > r ? n - r : r - n;
}

// An item decoder. The arithmetic decoder is an argument: the chunk decoder keeps it in a local
// across a run of points, so its state stays in registers rather than in memory.
class PointwiseItem {
public:
    virtual ~PointwiseItem() = default;
    virtual void init(const std::uint8_t* raw) = 0;
    virtual void read(ArithmeticDecoder& dec, std::uint8_t* out) = 0;
};

// The 20 bytes shared by point formats 0-5.
struct Point10 {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t returnByte = 0; // return number (3 bits), number of returns (3), scan direction, edge
    std::uint8_t classification = 0;
    std::uint8_t scanAngleRank = 0;
    std::uint8_t userData = 0;
    std::uint16_t pointSourceId = 0;

    void load(const std::uint8_t* p) {
        x = bytes::load<std::int32_t>(p);
        y = bytes::load<std::int32_t>(p + 4);
        z = bytes::load<std::int32_t>(p + 8);
        intensity = bytes::load<std::uint16_t>(p + 12);
        returnByte = p[14];
        classification = p[15];
        scanAngleRank = p[16];
        userData = p[17];
        pointSourceId = bytes::load<std::uint16_t>(p + 18);
    }
    void store(std::uint8_t* p) const {
        storeLe(p, x);
        storeLe(p + 4, y);
        storeLe(p + 8, z);
        storeLe(p + 12, intensity);
        p[14] = returnByte;
        p[15] = classification;
        p[16] = scanAngleRank;
        p[17] = userData;
        storeLe(p + 18, pointSourceId);
    }
};

class Point10v2 final : public PointwiseItem {
public:
    Point10v2()
        : models_({64, 256, 256}), intensity_(16, 4), pointSourceId_(16), dx_(32, 2), dy_(32, 22),
          z_(32, 20) {}

    void init(const std::uint8_t* raw) override {
        for (int i = 0; i < 16; ++i) {
            xDiff_[i].reset();
            yDiff_[i].reset();
            lastIntensity_[i] = 0;
        }
        for (int i = 0; i < 8; ++i)
            lastHeight_[i] = 0;
        last_.load(raw);
    }

    void read(ArithmeticDecoder& dec, std::uint8_t* out) override { decode(dec, out); }

    [[gnu::always_inline]] void decode(ArithmeticDecoder& dec, std::uint8_t* out) {
        const std::uint32_t changed = dec.decodeSymbol(models_[kChangedValues]);
        if (changed & 32)
            last_.returnByte = std::uint8_t(dec.decodeSymbol(lazyModel(returnByte_[last_.returnByte], 256)));
        const unsigned r = last_.returnByte & 7;
        const unsigned n = (last_.returnByte >> 3) & 7;
        const unsigned m = kReturnMap[n][r];
        const unsigned l = returnLevel(n, r);
        if (changed & 16) {
            last_.intensity = std::uint16_t(intensity_.decompress(dec, lastIntensity_[m], m < 3 ? m : 3));
            lastIntensity_[m] = last_.intensity;
        } else {
            last_.intensity = lastIntensity_[m];
        }
        if (changed & 8)
            last_.classification =
                std::uint8_t(dec.decodeSymbol(lazyModel(classification_[last_.classification], 256)));
        if (changed & 4) {
            const std::int32_t v =
                std::int32_t(dec.decodeSymbol(models_[kScanAngle + ((last_.returnByte >> 6) & 1)])) +
                last_.scanAngleRank;
            last_.scanAngleRank = foldByte(v);
        }
        if (changed & 2)
            last_.userData = std::uint8_t(dec.decodeSymbol(lazyModel(userData_[last_.userData], 256)));
        if (changed & 1)
            last_.pointSourceId = std::uint16_t(pointSourceId_.decompress(dec, last_.pointSourceId));

        std::int32_t diff = dx_.decompress(dec, xDiff_[m].get(), n == 1);
        last_.x = addWrapped(last_.x, diff);
        xDiff_[m].add(diff);

        unsigned k = dx_.k();
        diff = dy_.decompress(dec, yDiff_[m].get(), (n == 1) + (k < 20 ? (k & ~1u) : 20));
        last_.y = addWrapped(last_.y, diff);
        yDiff_[m].add(diff);

        k = (dx_.k() + dy_.k()) / 2;
        last_.z = z_.decompress(dec, lastHeight_[l], (n == 1) + (k < 18 ? (k & ~1u) : 18));
        lastHeight_[l] = last_.z;

        last_.store(out);
    }

private:
    static constexpr std::size_t kChangedValues = 0, kScanAngle = 1; // scan angle: by scan direction flag
    ModelSet models_;
    IntegerDecoder intensity_, pointSourceId_, dx_, dy_, z_;
    std::unique_ptr<SymbolModel> returnByte_[256], classification_[256], userData_[256];
    StreamingMedian5 xDiff_[16], yDiff_[16];
    std::uint16_t lastIntensity_[16] = {};
    std::int32_t lastHeight_[8] = {};
    Point10 last_;
};

class GpsTime11v2 final : public PointwiseItem {
public:
    GpsTime11v2() : gps_(false) {}
    void init(const std::uint8_t* raw) override { gps_.reset(load<std::uint64_t>(raw)); }
    void read(ArithmeticDecoder& dec, std::uint8_t* out) override { decode(dec, out); }
    [[gnu::always_inline]] void decode(ArithmeticDecoder& dec, std::uint8_t* out) {
        storeLe(out, gps_.decode(dec));
    }

private:
    GpsTimeSequences gps_;
};

class Rgb12v2 final : public PointwiseItem {
public:
    void init(const std::uint8_t* raw) override {
        for (int i = 0; i < 3; ++i)
            last_[i] = load<std::uint16_t>(raw + 2 * i);
    }
    void read(ArithmeticDecoder& dec, std::uint8_t* out) override { decode(dec, out); }
    [[gnu::always_inline]] void decode(ArithmeticDecoder& dec, std::uint8_t* out) {
        decodeRgb(dec, models_, last_, last_);
        for (int i = 0; i < 3; ++i)
            storeLe(out + 2 * i, last_[i]);
    }

private:
    RgbModels models_;
    std::uint16_t last_[3] = {};
};

// Extra bytes: each byte as a difference to its previous value.
class Bytev2 final : public PointwiseItem {
public:
    explicit Bytev2(std::size_t count) : last_(count) {
        models_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            models_.emplace_back(256);
    }
    void init(const std::uint8_t* raw) override { std::memcpy(last_.data(), raw, last_.size()); }
    void read(ArithmeticDecoder& dec, std::uint8_t* out) override {
        for (std::size_t i = 0; i < last_.size(); ++i) {
            last_[i] = std::uint8_t(last_[i] + dec.decodeSymbol(models_[i]));
            out[i] = last_[i];
        }
    }

private:
    std::vector<SymbolModel> models_;
    std::vector<std::uint8_t> last_;
};

// ---- version 1 of the items (LASzip 1.x) ----

// Median of the last three coordinate differences.
inline std::int32_t median3(const std::int32_t v[3]) {
    if (v[0] < v[1]) {
        if (v[1] < v[2]) return v[1];
        return v[0] < v[2] ? v[2] : v[0];
    }
    if (v[0] < v[2]) return v[0];
    return v[1] < v[2] ? v[2] : v[1];
}

// X and Y from the median of their last three differences, Z from the last Z; then which of the
// other fields changed, each from its previous value.
class Point10v1 final : public PointwiseItem {
public:
    Point10v1()
        : changedValues_(64), dx_(32), dy_(32, 20), z_(32, 20), intensity_(16), scanAngleRank_(8, 2),
          pointSourceId_(16) {}

    void init(const std::uint8_t* raw) override {
        for (int i = 0; i < 3; ++i)
            xDiff_[i] = yDiff_[i] = 0;
        next_ = 0;
        last_.load(raw);
    }

    void read(ArithmeticDecoder& dec, std::uint8_t* out) override {
        const std::int32_t dx = dx_.decompress(dec, median3(xDiff_));
        last_.x = addWrapped(last_.x, dx);
        unsigned k = dx_.k();
        const std::int32_t dy = dy_.decompress(dec, median3(yDiff_), k < 19 ? k : 19);
        last_.y = addWrapped(last_.y, dy);
        k = (k + dy_.k()) / 2;
        last_.z = z_.decompress(dec, last_.z, k < 19 ? k : 19);

        const std::uint32_t changed = dec.decodeSymbol(changedValues_);
        if (changed & 32) last_.intensity = std::uint16_t(intensity_.decompress(dec, last_.intensity));
        if (changed & 16)
            last_.returnByte = std::uint8_t(dec.decodeSymbol(lazyModel(returnByte_[last_.returnByte], 256)));
        if (changed & 8)
            last_.classification =
                std::uint8_t(dec.decodeSymbol(lazyModel(classification_[last_.classification], 256)));
        if (changed & 4)
            last_.scanAngleRank = std::uint8_t(scanAngleRank_.decompress(dec, last_.scanAngleRank, k < 3));
        if (changed & 2)
            last_.userData = std::uint8_t(dec.decodeSymbol(lazyModel(userData_[last_.userData], 256)));
        if (changed & 1)
            last_.pointSourceId = std::uint16_t(pointSourceId_.decompress(dec, last_.pointSourceId));

        xDiff_[next_] = dx;
        yDiff_[next_] = dy;
        next_ = next_ == 2 ? 0 : next_ + 1;
        last_.store(out);
    }

private:
    SymbolModel changedValues_;
    IntegerDecoder dx_, dy_, z_, intensity_, scanAngleRank_, pointSourceId_;
    std::unique_ptr<SymbolModel> returnByte_[256], classification_[256], userData_[256];
    std::int32_t xDiff_[3] = {}, yDiff_[3] = {};
    unsigned next_ = 0;
    Point10 last_;
};

// One sequence of GPS times: a multiple of the last difference plus a correction, a new 32-bit
// difference, or a full 64-bit value.
class GpsTime11v1 final : public PointwiseItem {
public:
    GpsTime11v1() : multi_(kMultiMax), zeroDiff_(3), ic_(32, 6) {}

    void init(const std::uint8_t* raw) override {
        lastDiff_ = 0;
        extreme_ = 0;
        gps_ = load<std::uint64_t>(raw);
    }

    void read(ArithmeticDecoder& dec, std::uint8_t* out) override {
        if (lastDiff_ == 0) {
            const std::uint32_t multi = dec.decodeSymbol(zeroDiff_);
            if (multi == 1) {
                lastDiff_ = ic_.decompress(dec, 0, 0);
                gps_ += std::uint64_t(std::int64_t(lastDiff_));
            } else if (multi == 2) {
                gps_ = dec.readInt64();
            }
        } else {
            const std::uint32_t multi = dec.decodeSymbol(multi_);
            if (multi < kMultiMax - 2) {
                std::int32_t diff;
                if (multi == 1) {
                    diff = ic_.decompress(dec, lastDiff_, 1);
                    lastDiff_ = diff;
                    extreme_ = 0;
                } else if (multi == 0) {
                    diff = ic_.decompress(dec, lastDiff_ / 4, 2);
                    countExtreme(diff);
                } else {
                    const std::int32_t predicted = std::int32_t(multi * std::uint32_t(lastDiff_));
                    diff = ic_.decompress(dec, predicted, multi < 10 ? 3 : (multi < 50 ? 4 : 5));
                    if (multi == kMultiMax - 3) countExtreme(diff);
                }
                gps_ += std::uint64_t(std::int64_t(diff));
            } else if (multi < kMultiMax - 1) {
                gps_ = dec.readInt64();
            }
        }
        storeLe(out, gps_);
    }

private:
    static constexpr std::uint32_t kMultiMax = 512;

    void countExtreme(std::int32_t diff) {
        if (++extreme_ > 3) {
            lastDiff_ = diff;
            extreme_ = 0;
        }
    }

    SymbolModel multi_, zeroDiff_;
    IntegerDecoder ic_;
    std::int32_t lastDiff_ = 0, extreme_ = 0;
    std::uint64_t gps_ = 0;
};

// Colour: which of the six bytes changed, each changed byte from its previous value.
class Rgb12v1 final : public PointwiseItem {
public:
    Rgb12v1() : byteUsed_(64), ic_(8, 6) {}

    void init(const std::uint8_t* raw) override {
        for (int i = 0; i < 3; ++i)
            last_[i] = load<std::uint16_t>(raw + 2 * i);
    }

    void read(ArithmeticDecoder& dec, std::uint8_t* out) override {
        const std::uint32_t sym = dec.decodeSymbol(byteUsed_);
        for (unsigned c = 0; c < 3; ++c) {
            std::uint32_t low = last_[c] & 0xFF, high = last_[c] >> 8;
            if (sym & (1u << (2 * c)))
                low = std::uint32_t(ic_.decompress(dec, std::int32_t(low), 2 * c)) & 0xFF;
            if (sym & (1u << (2 * c + 1)))
                high = std::uint32_t(ic_.decompress(dec, std::int32_t(high), 2 * c + 1)) & 0xFF;
            last_[c] = std::uint16_t(low | (high << 8));
            storeLe(out + 2 * c, last_[c]);
        }
    }

private:
    SymbolModel byteUsed_;
    IntegerDecoder ic_;
    std::uint16_t last_[3] = {};
};

// Extra bytes: each byte from its previous value, one context per byte.
class Bytev1 final : public PointwiseItem {
public:
    explicit Bytev1(std::size_t count) : ic_(8, unsigned(count)), last_(count) {}
    void init(const std::uint8_t* raw) override { std::memcpy(last_.data(), raw, last_.size()); }
    void read(ArithmeticDecoder& dec, std::uint8_t* out) override {
        for (std::size_t i = 0; i < last_.size(); ++i) {
            last_[i] = std::uint8_t(ic_.decompress(dec, last_[i], unsigned(i)));
            out[i] = last_[i];
        }
    }

private:
    IntegerDecoder ic_;
    std::vector<std::uint8_t> last_;
};

class PointwiseChunkDecoder final : public ChunkDecoder {
public:
    PointwiseChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength, const std::uint8_t* begin,
                          const std::uint8_t* end, std::uint64_t points, bool endKnown)
        : recordLength_(recordLength), begin_(begin), end_(end), points_(points), endKnown_(endKnown) {
        std::size_t offset = 0;
        for (const LazItem& item : vlr.items) {
            items_.push_back(makeItem(item));
            offsets_.push_back(offset);
            offset += item.size;
        }
        // The point formats 0-3 of current writers get a loop without virtual calls.
        const auto& items = vlr.items;
        auto isV2 = [&](std::size_t i, LazItemType t) {
            return i < items.size() && items[i].type == t && items[i].version == 2;
        };
        if (isV2(0, LazItemType::Point10)) {
            const bool gps = isV2(1, LazItemType::GpsTime11);
            const bool rgb = isV2(gps ? 2 : 1, LazItemType::Rgb12);
            readPoints_ = gps ? (rgb ? &PointwiseChunkDecoder::readTyped<true, true>
                                     : &PointwiseChunkDecoder::readTyped<true, false>)
                              : (rgb ? &PointwiseChunkDecoder::readTyped<false, true>
                                     : &PointwiseChunkDecoder::readTyped<false, false>);
        }
    }

    void decode(std::uint8_t* out, std::size_t count) override {
        std::size_t i = 0;
        if (!started_ && count > 0) {
            if (std::size_t(end_ - begin_) < recordLength_)
                throw PointIoError("chunk too short for its first point");
            std::memcpy(out, begin_, recordLength_);
            for (std::size_t k = 0; k < items_.size(); ++k)
                items_[k]->init(begin_ + offsets_[k]);
            dec_.init(begin_ + recordLength_, end_);
            started_ = true;
            i = 1;
            out += recordLength_;
        }
        (this->*readPoints_)(out, count - i);
        decoded_ += count;
        if (decoded_ == points_ && endKnown_ && !dec_.atExactEnd())
            throw PointIoError("the compressed points do not end where the chunk ends (corrupt data)");
    }

    const std::uint8_t* position() const override { return started_ ? dec_.position() : begin_; }

private:
    void readAny(std::uint8_t* out, std::size_t count) {
        for (; count > 0; --count, out += recordLength_)
            for (std::size_t k = 0; k < items_.size(); ++k)
                items_[k]->read(dec_, out + offsets_[k]);
    }

    // The arithmetic decoder lives in a local for the whole run: nothing it is passed to is out of
    // line (the extra bytes get the member, written back and read again around them), so its state
    // stays in registers instead of being stored and reloaded around every symbol.
    // Built twice, for the x86-64 baseline and for processors of x86-64-v3 (count of leading zeros
    // and shifts by a register without the count register), which the loader picks between.
    template <bool Gps, bool Rgb> MORVANE_LAZ_CLONES void readTyped(std::uint8_t* out, std::size_t count) {
        auto* point = static_cast<Point10v2*>(items_[0].get());
        auto* gps = Gps ? static_cast<GpsTime11v2*>(items_[1].get()) : nullptr;
        auto* rgb = Rgb ? static_cast<Rgb12v2*>(items_[Gps ? 2 : 1].get()) : nullptr;
        const std::size_t others = 1 + Gps + Rgb;
        const bool extra = items_.size() > others;
        ArithmeticDecoder dec = dec_;
        for (; count > 0; --count, out += recordLength_) {
            point->decode(dec, out);
            if constexpr (Gps) gps->decode(dec, out + 20);
            if constexpr (Rgb) rgb->decode(dec, out + (Gps ? 28 : 20));
            if (extra) {
                dec_ = dec;
                for (std::size_t k = others; k < items_.size(); ++k)
                    items_[k]->read(dec_, out + offsets_[k]);
                dec = dec_;
            }
        }
        dec_ = dec;
    }

    std::unique_ptr<PointwiseItem> makeItem(const LazItem& item) {
        // checkDecodable admitted only these items, in versions 1 and 2.
        const bool v1 = item.version == 1;
        switch (item.type) {
        case LazItemType::Point10:
            return v1 ? std::unique_ptr<PointwiseItem>(std::make_unique<Point10v1>())
                      : std::make_unique<Point10v2>();
        case LazItemType::GpsTime11:
            return v1 ? std::unique_ptr<PointwiseItem>(std::make_unique<GpsTime11v1>())
                      : std::make_unique<GpsTime11v2>();
        case LazItemType::Rgb12:
            return v1 ? std::unique_ptr<PointwiseItem>(std::make_unique<Rgb12v1>())
                      : std::make_unique<Rgb12v2>();
        default:
            return v1 ? std::unique_ptr<PointwiseItem>(std::make_unique<Bytev1>(item.size))
                      : std::make_unique<Bytev2>(item.size);
        }
    }

    std::uint16_t recordLength_;
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    ArithmeticDecoder dec_;
    std::vector<std::unique_ptr<PointwiseItem>> items_;
    std::vector<std::size_t> offsets_;
    std::uint64_t points_, decoded_ = 0;
    bool endKnown_;
    bool started_ = false;
    void (PointwiseChunkDecoder::*readPoints_)(std::uint8_t*, std::size_t) = &PointwiseChunkDecoder::readAny;
};

} // namespace

std::unique_ptr<ChunkDecoder> makePointwiseChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                                        const std::uint8_t* begin, const std::uint8_t* end,
                                                        std::uint64_t points, bool endKnown) {
    return std::make_unique<PointwiseChunkDecoder>(vlr, recordLength, begin, end, points, endKnown);
}

} // namespace pointio::laz
