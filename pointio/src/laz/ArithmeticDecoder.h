#pragma once
// The entropy decoder of LAZ point data: a 32-bit range decoder with adaptive bit models and
// adaptive multi-symbol models (the scheme of Amir Said's FastAC coder as LASzip uses it), plus
// reads of raw bits.
//
// The decoder works on one byte range and never reads outside it. Writers end every stream with
// the bytes the decoder's look-ahead needs, so a valid stream is never read past its end: a read
// past the end throws PointIoError (truncated or corrupt data).
// The arithmetic keeps `value < length` for any input bytes (a start that breaks it is refused),
// so corrupt data gives wrong symbols but never an index outside a model.
#include "pointio/PointIoError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pointio::laz {

constexpr std::uint32_t kMinLength = 0x01000000u; // renormalise below this interval length
constexpr std::uint32_t kMaxLength = 0xFFFFFFFFu;
constexpr unsigned kBitLengthShift = 13; // bit model probabilities have 13 bits
constexpr std::uint32_t kBitMaxCount = 1u << kBitLengthShift;
constexpr unsigned kSymbolLengthShift = 15; // symbol model distributions have 15 bits
constexpr std::uint32_t kSymbolMaxCount = 1u << kSymbolLengthShift;

// Adaptive probability of a binary event.
class BitModel {
public:
    BitModel() { reset(); }
    void reset() {
        bit0Count_ = 1;
        bitCount_ = 2;
        bit0Prob_ = 1u << (kBitLengthShift - 1);
        updateCycle_ = bitsUntilUpdate_ = 4;
    }

private:
    friend class ArithmeticDecoder;
    friend class ArithmeticEncoder;
    void update() {
        bitCount_ += updateCycle_;
        if (bitCount_ > kBitMaxCount) {
            bitCount_ = (bitCount_ + 1) >> 1;
            bit0Count_ = (bit0Count_ + 1) >> 1;
            if (bit0Count_ == bitCount_) ++bitCount_;
        }
        const std::uint32_t scale = 0x80000000u / bitCount_;
        bit0Prob_ = (bit0Count_ * scale) >> (31 - kBitLengthShift);
        updateCycle_ = (5 * updateCycle_) >> 2;
        if (updateCycle_ > 64) updateCycle_ = 64;
        bitsUntilUpdate_ = updateCycle_;
    }

    std::uint32_t bit0Prob_, bit0Count_, bitCount_, updateCycle_, bitsUntilUpdate_;
};

// Adaptive distribution over `symbols` symbols (2..2048). Models of more than two symbols keep a
// lookup table that narrows the search for a decoded value to a few entries; two-symbol models are
// searched by one comparison. (The table only speeds up the search: with or without it, and
// whatever its size, the same symbol is decoded.)
class SymbolModel {
public:
    explicit SymbolModel(std::uint32_t symbols) : symbols_(symbols), lastSymbol_(symbols - 1) {
        if (symbols > 2) {
            // About one table entry per symbol, so most searches end at the looked-up entry.
            unsigned tableBits = 3;
            while (symbols > (1u << tableBits))
                ++tableBits;
            tableShift_ = kSymbolLengthShift - tableBits;
            // value / (length >> 15) may exceed 2^15 by up to 63 (see decodeSymbol).
            tableEntries_ = (1u << tableBits) + 2 + (64u >> tableShift_);
        }
        // Counts in 32 bits; distribution (at most 2^15) and table (symbols) in 16 bits, to keep
        // the many models of a chunk in the cache.
        const std::size_t halfWords = std::size_t(symbols) + tableEntries_;
        storage_.reset(new std::uint32_t[symbols + (halfWords + 1) / 2]);
        counts_ = storage_.get();
        distribution_ = reinterpret_cast<std::uint16_t*>(counts_ + symbols);
        table_ = tableEntries_ ? distribution_ + symbols : nullptr;
        reset();
    }
    SymbolModel(SymbolModel&&) = default;

    void reset() {
        for (std::uint32_t k = 0; k < symbols_; ++k)
            counts_[k] = 1;
        totalCount_ = 0;
        updateCycle_ = symbols_;
        update();
        symbolsUntilUpdate_ = updateCycle_ = (symbols_ + 6) >> 1;
    }

    std::uint32_t symbols() const { return symbols_; }

private:
    friend class ArithmeticDecoder;
    friend class ArithmeticEncoder;
    void update() {
        totalCount_ += updateCycle_;
        if (totalCount_ > kSymbolMaxCount) {
            totalCount_ = 0;
            for (std::uint32_t n = 0; n < symbols_; ++n) {
                counts_[n] = (counts_[n] + 1) >> 1;
                totalCount_ += counts_[n];
            }
        }
        const std::uint32_t scale = 0x80000000u / totalCount_;
        std::uint32_t sum = 0;
        if (!table_) {
            for (std::uint32_t k = 0; k < symbols_; ++k) {
                distribution_[k] = std::uint16_t((scale * sum) >> (31 - kSymbolLengthShift));
                sum += counts_[k];
            }
        } else {
            std::uint32_t s = 0;
            for (std::uint32_t k = 0; k < symbols_; ++k) {
                distribution_[k] = std::uint16_t((scale * sum) >> (31 - kSymbolLengthShift));
                sum += counts_[k];
                const std::uint32_t w = distribution_[k] >> tableShift_;
                while (s < w)
                    table_[++s] = std::uint16_t(k - 1);
            }
            table_[0] = 0;
            while (s + 1 < tableEntries_)
                table_[++s] = std::uint16_t(symbols_ - 1);
        }
        updateCycle_ = (5 * updateCycle_) >> 2;
        const std::uint32_t maxCycle = (symbols_ + 6) << 3;
        if (updateCycle_ > maxCycle) updateCycle_ = maxCycle;
        symbolsUntilUpdate_ = updateCycle_;
    }

    std::uint32_t symbols_, lastSymbol_;
    std::uint32_t tableEntries_ = 0, tableShift_ = 0;
    std::uint32_t totalCount_ = 0, updateCycle_ = 0, symbolsUntilUpdate_ = 0;
    std::unique_ptr<std::uint32_t[]> storage_;
    std::uint32_t* counts_ = nullptr;
    std::uint16_t* distribution_ = nullptr;
    std::uint16_t* table_ = nullptr;
};

class ArithmeticDecoder {
public:
    // Starts decoding the stream [begin, end): the first four bytes are the initial value.
    void init(const std::uint8_t* begin, const std::uint8_t* end) {
        p_ = begin;
        end_ = end;
        length_ = kMaxLength;
        value_ = std::uint32_t(nextByte()) << 24;
        value_ |= std::uint32_t(nextByte()) << 16;
        value_ |= std::uint32_t(nextByte()) << 8;
        value_ |= std::uint32_t(nextByte());
        // An encoder's first four bytes lie below the initial length: all 0xFF cannot be a stream,
        // and would break value < length, which every later step keeps.
        if (value_ >= length_) throw PointIoError("corrupt compressed data (impossible first bytes)");
    }

    std::uint32_t decodeBit(BitModel& m) {
        const std::uint32_t x = m.bit0Prob_ * (length_ >> kBitLengthShift);
        std::uint32_t bit;
        if (value_ < x) {
            bit = 0;
            length_ = x;
            ++m.bit0Count_;
        } else {
            bit = 1;
            value_ -= x;
            length_ -= x;
        }
        if (length_ < kMinLength) renormalise();
        if (--m.bitsUntilUpdate_ == 0) m.update();
        return bit;
    }

    std::uint32_t decodeSymbol(SymbolModel& m) {
        std::uint32_t sym, x, y = length_;
        if (m.table_) {
            length_ >>= kSymbolLengthShift;
            const std::uint32_t dv = value_ / length_;
            // value < length keeps t within the table; the bound holds it there whatever the data.
            const std::uint32_t t = std::min(dv >> m.tableShift_, m.tableEntries_ - 2);
            sym = m.table_[t];
            std::uint32_t n = m.table_[t + 1] + 1;
            while (n > sym + 1) {
                const std::uint32_t k = (sym + n) >> 1;
                if (m.distribution_[k] > dv)
                    n = k;
                else
                    sym = k;
            }
            x = m.distribution_[sym] * length_;
            if (sym != m.lastSymbol_) y = m.distribution_[sym + 1] * length_;
        } else {
            x = sym = 0;
            length_ >>= kSymbolLengthShift;
            std::uint32_t n = m.symbols_;
            std::uint32_t k = n >> 1;
            do {
                const std::uint32_t z = length_ * m.distribution_[k];
                if (z > value_) {
                    n = k;
                    y = z;
                } else {
                    sym = k;
                    x = z;
                }
            } while ((k = (sym + n) >> 1) != sym);
        }
        value_ -= x;
        length_ = y - x;
        if (length_ < kMinLength) renormalise();
        ++m.counts_[sym];
        if (--m.symbolsUntilUpdate_ == 0) m.update();
        return sym;
    }

    // Raw bits (1 to 32) stored without a model.
    std::uint32_t readBits(unsigned bits) {
        if (bits > 19) {
            const std::uint32_t lower = readShort();
            const std::uint32_t upper = readBits(bits - 16);
            return (upper << 16) | lower;
        }
        length_ >>= bits;
        const std::uint32_t sym = value_ / length_;
        value_ -= length_ * sym;
        if (length_ < kMinLength) renormalise();
        return sym;
    }
    std::uint32_t readShort() {
        length_ >>= 16;
        const std::uint32_t sym = value_ / length_;
        value_ -= length_ * sym;
        if (length_ < kMinLength) renormalise();
        return sym;
    }
    std::uint32_t readInt() {
        const std::uint32_t lower = readShort();
        const std::uint32_t upper = readShort();
        return (upper << 16) | lower;
    }
    std::uint64_t readInt64() {
        const std::uint64_t lower = readInt();
        const std::uint64_t upper = readInt();
        return (upper << 32) | lower;
    }

    // The next byte the decoder would read (the end of its reads so far).
    const std::uint8_t* position() const { return p_; }

    // Whether the decoder has read its stream exactly to the end. Writers end a stream with the
    // bytes that bring the decoder's reads to its last byte, so after the last symbol of a valid
    // stream this holds; a stream that was cut or garbled almost never ends there.
    bool atExactEnd() const { return p_ == end_; }

private:
    std::uint8_t nextByte() {
        if (p_ < end_) return *p_++;
        endedEarly();
    }
    [[noreturn]] static void endedEarly() {
        throw PointIoError("compressed data ends early (truncated or corrupt)");
    }
    void renormalise() {
        do {
            value_ = (value_ << 8) | nextByte();
        } while ((length_ <<= 8) < kMinLength);
    }

    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = kMaxLength;
};

} // namespace pointio::laz
