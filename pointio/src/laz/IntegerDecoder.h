#pragma once
// Decoding of integers stored as corrections to a prediction (the "integer compressor" of LAZ).
//
// A correction c = real - pred is stored as the number k of its significant bits (one adaptive
// model per context), then the k-bit value: its top `bitsHigh` bits through an adaptive model per
// k and the rest as raw bits. k itself is what some items use to pick contexts for the next field.
//
// The models are created on first use: a fresh model is in the state of a reset one, and a chunk
// of a few points touches only a few of the hundreds a decoder may need.
#include "ArithmeticDecoder.h"

#include <memory>
#include <vector>

namespace pointio::laz {

class IntegerDecoder {
public:
    // `bits`: width of the values (1..32); `contexts`: number of prediction contexts.
    IntegerDecoder(ArithmeticDecoder& decoder, unsigned bits = 16, unsigned contexts = 1,
                   unsigned bitsHigh = 8)
        : decoder_(&decoder), bitsHigh_(bitsHigh) {
        if (bits && bits < 32) {
            corrBits_ = bits;
            corrRange_ = 1u << bits;
            corrMin_ = -std::int32_t(corrRange_ / 2);
        } else {
            corrBits_ = 32;
            corrRange_ = 0;
            corrMin_ = INT32_MIN;
        }
        bitModels_.resize(contexts);
        correctors_.resize(corrBits_);
    }

    // The value predicted by `pred` in prediction context `context`, wrapped into the value range.
    std::int32_t decompress(std::int32_t pred, unsigned context = 0) {
        std::unique_ptr<SymbolModel>& bits = bitModels_[context];
        if (!bits) bits = std::make_unique<SymbolModel>(corrBits_ + 1);
        std::uint32_t real = std::uint32_t(pred) + std::uint32_t(readCorrector(*bits));
        if (std::int32_t(real) < 0)
            real += corrRange_;
        else if (real >= corrRange_)
            real -= corrRange_;
        return std::int32_t(real);
    }

    // Number of correction bits of the last decompressed value.
    unsigned k() const { return k_; }

private:
    std::int32_t readCorrector(SymbolModel& bitsModel) {
        const unsigned k = decoder_->decodeSymbol(bitsModel);
        k_ = k;
        if (k == 0) return std::int32_t(decoder_->decodeBit(zeroCorrector_));
        if (k >= 32) return corrMin_;
        std::unique_ptr<SymbolModel>& corrector = correctors_[k - 1];
        if (!corrector) corrector = std::make_unique<SymbolModel>(k <= bitsHigh_ ? 1u << k : 1u << bitsHigh_);
        std::uint32_t c = decoder_->decodeSymbol(*corrector);
        if (k > bitsHigh_) {
            const unsigned lowBits = k - bitsHigh_;
            c = (c << lowBits) | decoder_->readBits(lowBits);
        }
        // The k-bit value covers [-(2^k - 1), -2^(k-1)] and [2^(k-1) + 1, 2^k].
        if (c >= (1u << (k - 1))) return std::int32_t(c + 1);
        return std::int32_t(c - ((1u << k) - 1));
    }

    ArithmeticDecoder* decoder_;
    unsigned corrBits_ = 0;
    std::uint32_t corrRange_ = 0;
    std::int32_t corrMin_ = 0;
    unsigned bitsHigh_;
    unsigned k_ = 0;
    std::vector<std::unique_ptr<SymbolModel>> bitModels_;  // per context: k
    BitModel zeroCorrector_;                               // k = 0: the correction 0 or 1
    std::vector<std::unique_ptr<SymbolModel>> correctors_; // per k: the high bits of the correction
};

} // namespace pointio::laz
