#pragma once
// Decoding of integers stored as corrections to a prediction (the "integer compressor" of LAZ).
//
// A correction c = real - pred is stored as the number k of its significant bits (one adaptive
// model per context), then the k-bit value: its top `bitsHigh` bits through an adaptive model per
// k and the rest as raw bits. k itself is what some items use to pick contexts for the next field.
//
// All models of a decoder are created up front in one ModelSet: the k models of the contexts first,
// then the correctors by k, so a value touches two models a few hundred bytes apart and no pointer
// is followed to find them.
//
// The arithmetic decoder is an argument of every call, not a member: an item decoder keeps it in a
// local for a whole point (or a run of points), so its state stays in registers.
#include "ArithmeticDecoder.h"

#include <vector>

namespace pointio::laz {

class IntegerDecoder {
public:
    // `bits`: width of the values (1..32); `contexts`: number of prediction contexts.
    explicit IntegerDecoder(unsigned bits = 16, unsigned contexts = 1, unsigned bitsHigh = 8)
        : bitsHigh_(bitsHigh) {
        if (bits && bits < 32) {
            corrBits_ = bits;
            corrRange_ = 1u << bits;
            corrMin_ = -std::int32_t(corrRange_ / 2);
        } else {
            corrBits_ = 32;
            corrRange_ = 0;
            corrMin_ = INT32_MIN;
        }
        contexts_ = contexts;
        std::vector<std::uint32_t> sizes(contexts, corrBits_ + 1);
        // A k of 32 carries no corrector (the value is the range's minimum).
        for (unsigned k = 1; k <= corrBits_ && k < 32; ++k)
            sizes.push_back(k <= bitsHigh_ ? 1u << k : 1u << bitsHigh_);
        models_ = ModelSet(sizes);
    }

    // The value predicted by `pred` in prediction context `context`, wrapped into the value range.
    [[gnu::always_inline]] std::int32_t decompress(ArithmeticDecoder& dec, std::int32_t pred,
                                                   unsigned context = 0) {
        std::uint32_t real = std::uint32_t(pred) + std::uint32_t(readCorrector(dec, models_[context]));
        // Values of 32 bits wrap by themselves; narrower ones are folded back into their range.
        // Selects, not branches: the sign of a sum is data.
        if (corrRange_) {
            const bool negative = std::int32_t(real) < 0;
            real = negative ? real + corrRange_ : (real >= corrRange_ ? real - corrRange_ : real);
        }
        return std::int32_t(real);
    }

    // Number of correction bits of the last decompressed value.
    unsigned k() const { return k_; }

private:
    [[gnu::always_inline]] std::int32_t readCorrector(ArithmeticDecoder& dec, SymbolModel& bitsModel) {
        const unsigned k = dec.decodeSymbol(bitsModel);
        k_ = k;
        if (k == 0) return std::int32_t(dec.decodeBit(zeroCorrector_));
        if (k >= 32) return corrMin_;
        std::uint32_t c = dec.decodeSymbol(models_[contexts_ + k - 1]);
        if (k > bitsHigh_) {
            const unsigned lowBits = k - bitsHigh_;
            c = (c << lowBits) | dec.readBits(lowBits);
        }
        // The k-bit value covers [-(2^k - 1), -2^(k-1)] and [2^(k-1) + 1, 2^k]; which half is data,
        // so a mask picks it (the compiler made a branch of ?: here, wrong half the time).
        const std::uint32_t lower = 0u - std::uint32_t(c < (1u << (k - 1)));
        return std::int32_t(c + 1 - ((1u << k) & lower));
    }

    unsigned corrBits_ = 0;
    std::uint32_t corrRange_ = 0;
    std::int32_t corrMin_ = 0;
    unsigned bitsHigh_;
    unsigned k_ = 0;
    unsigned contexts_ = 1;
    ModelSet models_;        // per context: k; then per k from 1: the high bits of the correction
    BitModel zeroCorrector_; // k = 0: the correction 0 or 1
};

} // namespace pointio::laz
