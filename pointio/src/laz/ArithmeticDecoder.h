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
#include <cstring>
#include <memory>
#include <vector>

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

// Adaptive distribution over `symbols` symbols (2..2048).
//
// A model lives in one block of memory: its counters, then (models of more than 2 symbols) a lookup
// table that narrows the search for a decoded value to a few entries, then for every symbol the
// start of its interval beside its count. A decode reads the counters, one or two table entries and
// the entries it compares, and counts in the entry it found, so a small model is one or two cache
// lines and a large one a few. (The table only speeds up the search: with or without it, and
// whatever its size, the same symbol is decoded.) Counts never exceed 2^15 plus one update cycle
// (at most 16432), so 16 bits hold them.
//
// The block is the model's own, or a place in a ModelSet, which lays out the models of one coder
// together, created up front.
class SymbolModel {
public:
    explicit SymbolModel(std::uint32_t symbols) : own_(new std::uint64_t[blockBytes(symbols) / 8]) {
        place(symbols, own_.get());
    }
    // A model in `block` (blockBytes(symbols) bytes, 8-byte aligned), which outlives it.
    SymbolModel(std::uint32_t symbols, void* block) { place(symbols, block); }
    SymbolModel(SymbolModel&&) noexcept = default;
    SymbolModel& operator=(SymbolModel&&) noexcept = default;

    static std::size_t blockBytes(std::uint32_t symbols) {
        // Two entries past the last symbol's, whose starts lie above every value a search compares.
        const std::size_t bytes = entriesOffsetFor(tableEntriesFor(symbols)) + sizeof(Entry) * (symbols + 2);
        return (bytes + 7) & ~std::size_t(7);
    }

    void reset() {
        State& s = *s_;
        Entry* e = s.entries();
        for (std::uint32_t k = 0; k < s.symbols; ++k)
            e[k].count = 1;
        s.totalCount = 0;
        s.updateCycle = s.symbols;
        update();
        s.symbolsUntilUpdate = s.updateCycle = (s.symbols + 6) >> 1;
    }

    std::uint32_t symbols() const { return s_->symbols; }

private:
    friend class ArithmeticDecoder;
    friend class ArithmeticEncoder;

    struct Entry {
        std::uint16_t low;   // start of the symbol's interval, 15 bits
        std::uint16_t count; // occurrences since the last halving
    };
    struct State {
        std::uint32_t symbols, lastSymbol, tableEntries, tableShift;
        std::uint32_t totalCount, updateCycle, symbolsUntilUpdate, entriesOffset;
        std::uint16_t* table() { return reinterpret_cast<std::uint16_t*>(this + 1); }
        Entry* entries() { return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + entriesOffset); }
    };

    // About two table entries per symbol, so most searches end at the looked-up entry without a
    // step of the search (whose direction the data decides); value / (length >> 15) may exceed 2^15
    // by up to 63 (see decodeSymbol), hence the entries past the end.
    static std::uint32_t tableBitsFor(std::uint32_t symbols) {
        unsigned tableBits = 3;
        while (symbols > (1u << tableBits))
            ++tableBits;
        return tableBits + 1;
    }
    static std::uint32_t tableEntriesFor(std::uint32_t symbols) {
        if (symbols <= 2) return 0;
        const std::uint32_t bits = tableBitsFor(symbols);
        return (1u << bits) + 2 + (64u >> (kSymbolLengthShift - bits));
    }

    // The entries follow the counters and the table, 4-byte aligned.
    static std::size_t entriesOffsetFor(std::uint32_t tableEntries) {
        return (sizeof(State) + 2 * std::size_t(tableEntries) + 3) & ~std::size_t(3);
    }

    void place(std::uint32_t symbols, void* block) {
        s_ = static_cast<State*>(block);
        State& s = *s_;
        s.symbols = symbols;
        s.lastSymbol = symbols - 1;
        s.tableEntries = tableEntriesFor(symbols);
        s.tableShift = s.tableEntries ? kSymbolLengthShift - tableBitsFor(symbols) : 0;
        s.entriesOffset = std::uint32_t(entriesOffsetFor(s.tableEntries));
        s.entries()[symbols] = s.entries()[symbols + 1] = Entry{0xFFFF, 0};
        reset();
    }

    void update() {
        State& s = *s_;
        Entry* e = s.entries();
        s.totalCount += s.updateCycle;
        if (s.totalCount > kSymbolMaxCount) {
            s.totalCount = 0;
            for (std::uint32_t n = 0; n < s.symbols; ++n) {
                e[n].count = std::uint16_t((e[n].count + 1) >> 1);
                s.totalCount += e[n].count;
            }
        }
        const std::uint32_t scale = 0x80000000u / s.totalCount;
        std::uint32_t sum = 0;
        if (!s.tableEntries) {
            for (std::uint32_t k = 0; k < s.symbols; ++k) {
                e[k].low = std::uint16_t((scale * sum) >> (31 - kSymbolLengthShift));
                sum += e[k].count;
            }
        } else {
            std::uint16_t* table = s.table();
            std::uint32_t t = 0;
            // Table cells t+1..w lie before symbol k's start: they belong to k-1. Most symbols
            // span no more than two cells, so two cells are written whatever w is (a loop whose
            // length varies would be mispredicted at almost every symbol); a cell written past w
            // is written again by the next symbol that starts further on, or by the fill below.
            // t + 2 stays inside the table: t < 2^tableBits, and the table has two cells more.
            for (std::uint32_t k = 0; k < s.symbols; ++k) {
                e[k].low = std::uint16_t((scale * sum) >> (31 - kSymbolLengthShift));
                sum += e[k].count;
                const std::uint32_t w = e[k].low >> s.tableShift;
                table[t + 1] = table[t + 2] = std::uint16_t(k - 1);
                for (std::uint32_t j = t + 3; j <= w; ++j)
                    table[j] = std::uint16_t(k - 1);
                t = w; // the starts never decrease
            }
            table[0] = 0;
            while (t + 1 < s.tableEntries)
                table[++t] = std::uint16_t(s.symbols - 1);
        }
        s.updateCycle = (5 * s.updateCycle) >> 2;
        const std::uint32_t maxCycle = (s.symbols + 6) << 3;
        if (s.updateCycle > maxCycle) s.updateCycle = maxCycle;
        s.symbolsUntilUpdate = s.updateCycle;
    }

    State* s_ = nullptr;
    std::unique_ptr<std::uint64_t[]> own_; // null for a model in a ModelSet
};

// The symbol models of one coder, laid out one after another in one allocation and created
// together, each starting on a cache line.
class ModelSet {
public:
    ModelSet() = default;
    explicit ModelSet(const std::vector<std::uint32_t>& symbolCounts) {
        std::size_t bytes = 0;
        for (std::uint32_t n : symbolCounts)
            bytes += lineUp(SymbolModel::blockBytes(n));
        memory_.reset(new std::uint64_t[(bytes + kLine) / 8]);
        char* at = reinterpret_cast<char*>(memory_.get());
        at +=
            lineUp(std::size_t(reinterpret_cast<std::uintptr_t>(at))) - reinterpret_cast<std::uintptr_t>(at);
        models_.reserve(symbolCounts.size());
        for (std::uint32_t n : symbolCounts) {
            models_.emplace_back(n, at);
            at += lineUp(SymbolModel::blockBytes(n));
        }
    }
    ModelSet(ModelSet&&) noexcept = default;
    ModelSet& operator=(ModelSet&&) noexcept = default;

    SymbolModel& operator[](std::size_t i) { return models_[i]; }
    std::size_t size() const { return models_.size(); }

private:
    static constexpr std::size_t kLine = 64;
    static std::size_t lineUp(std::size_t n) { return (n + kLine - 1) & ~(kLine - 1); }

    std::unique_ptr<std::uint64_t[]> memory_;
    std::vector<SymbolModel> models_;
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

    [[gnu::always_inline]] std::uint32_t decodeBit(BitModel& m) {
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
        renormalise();
        if (--m.bitsUntilUpdate_ == 0) m.update();
        return bit;
    }

    [[gnu::always_inline]] std::uint32_t decodeSymbol(SymbolModel& model) {
        SymbolModel::State& m = *model.s_;
        SymbolModel::Entry* e = m.entries();
        std::uint32_t sym, x, y = length_;
        if (m.tableEntries) {
            length_ >>= kSymbolLengthShift;
            const std::uint32_t dv = value_ / length_;
            // value < length keeps t within the table; the bound holds it there whatever the data.
            const std::uint32_t t = std::min(dv >> m.tableShift, m.tableEntries - 2);
            const std::uint16_t* table = m.table();
            sym = table[t];
            std::uint32_t n = table[t + 1] + 1u;
            std::uint32_t low, next;
            if (n > sym + 2) {
                // A stretch of rare symbols: a search, whose direction the data decides.
                do {
                    const std::uint32_t k = (sym + n) >> 1;
                    const bool above = e[k].low > dv;
                    n = above ? k : n;
                    sym = above ? sym : k;
                } while (n > sym + 1);
                low = e[sym].low;
                next = e[sym + 1].low;
            } else {
                // The value lies in the looked-up symbol or the next one (the entries past the
                // last symbol's start above every dv): one comparison picks. Mostly the entry lies
                // inside one symbol's interval, so the branch the compiler makes of this is well
                // predicted (selects measured slower: they put the comparison on the chain).
                const std::uint32_t l0 = e[sym].low, l1 = e[sym + 1].low, l2 = e[sym + 2].low;
                const bool up = l1 <= dv;
                sym += up;
                low = up ? l1 : l0;
                next = up ? l2 : l1;
            }
            x = low * length_;
            // The last symbol's interval ends at the full length.
            y = sym != m.lastSymbol ? next * length_ : y;
        } else {
            x = sym = 0;
            length_ >>= kSymbolLengthShift;
            std::uint32_t n = m.symbols;
            std::uint32_t k = n >> 1;
            do {
                // Selects, not branches: which way the search goes is as unpredictable as the data.
                const std::uint32_t z = length_ * e[k].low;
                const bool above = z > value_;
                n = above ? k : n;
                y = above ? z : y;
                sym = above ? sym : k;
                x = above ? x : z;
            } while ((k = (sym + n) >> 1) != sym);
        }
        value_ -= x;
        length_ = y - x;
        renormalise();
        ++e[sym].count;
        if (--m.symbolsUntilUpdate == 0) model.update();
        return sym;
    }

    // Raw bits (1 to 32) stored without a model; more than 19 come as a low 16-bit part first.
    [[gnu::always_inline]] std::uint32_t readBits(unsigned bits) {
        if (bits > 19) {
            const std::uint32_t lower = readShort();
            return (readRawBits(bits - 16) << 16) | lower;
        }
        return readRawBits(bits);
    }
    [[gnu::always_inline]] std::uint32_t readShort() { return readRawBits(16); }
    [[gnu::always_inline]] std::uint32_t readInt() {
        const std::uint32_t lower = readShort();
        const std::uint32_t upper = readShort();
        return (upper << 16) | lower;
    }
    [[gnu::always_inline]] std::uint64_t readInt64() {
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
    // 1 to 19 raw bits.
    [[gnu::always_inline]] std::uint32_t readRawBits(unsigned bits) {
        length_ >>= bits;
        const std::uint32_t sym = value_ / length_;
        value_ -= length_ * sym;
        renormalise();
        return sym;
    }
    [[gnu::always_inline]] std::uint8_t nextByte() {
        if (p_ < end_) return *p_++;
        endedEarly();
    }
    [[noreturn]] static void endedEarly() {
        throw PointIoError("compressed data ends early (truncated or corrupt)");
    }
    // Brings length_ back to at least kMinLength with the one to three bytes that takes. Away from
    // the stream's end it reads four bytes at once and shifts in as many as it needs, without a
    // branch on how many that is; in the last bytes of the stream, one byte at a time within it.
    [[gnu::always_inline]] void renormalise() {
        if (end_ - p_ >= 4) {
            // length_ > 0 always (every decode leaves a non-empty interval), so its leading zeros
            // are defined: 8 to 15 of them need one byte, 16 to 23 two, 24 to 31 three.
            const unsigned shift = unsigned(__builtin_clz(length_)) & ~7u;
            std::uint32_t next;
            std::memcpy(&next, p_, 4);
            next = __builtin_bswap32(next);
            value_ = std::uint32_t((std::uint64_t(value_) << shift) | (std::uint64_t(next) >> (32 - shift)));
            length_ <<= shift;
            p_ += shift >> 3;
            return;
        }
        while (length_ < kMinLength) {
            value_ = (value_ << 8) | nextByte();
            length_ <<= 8;
        }
    }

    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = kMaxLength;
};

} // namespace pointio::laz
