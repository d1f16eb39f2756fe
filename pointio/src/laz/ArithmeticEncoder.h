#pragma once
// The encoding side of ArithmeticDecoder and IntegerDecoder, for what this program writes in the
// LAZ layout itself: chunk tables (the benchmark builds large files from real chunks) and streams
// of test cases. Bytes go to a growing buffer.
#include "ArithmeticDecoder.h"

#include <vector>

namespace pointio::laz {

class ArithmeticEncoder {
public:
    void encodeBit(BitModel& m, std::uint32_t bit) {
        const std::uint32_t x = m.bit0Prob_ * (length_ >> kBitLengthShift);
        if (bit == 0) {
            length_ = x;
            ++m.bit0Count_;
        } else {
            const std::uint32_t initBase = base_;
            base_ += x;
            length_ -= x;
            if (initBase > base_) propagateCarry();
        }
        if (length_ < kMinLength) renormalise();
        if (--m.bitsUntilUpdate_ == 0) m.update();
    }

    void encodeSymbol(SymbolModel& model, std::uint32_t sym) {
        SymbolModel::State& m = *model.s_;
        SymbolModel::Entry* e = m.entries();
        const std::uint32_t initBase = base_;
        if (sym == m.lastSymbol) {
            const std::uint32_t x = e[sym].low * (length_ >> kSymbolLengthShift);
            base_ += x;
            length_ -= x;
        } else {
            length_ >>= kSymbolLengthShift;
            const std::uint32_t x = e[sym].low * length_;
            base_ += x;
            length_ = e[sym + 1].low * length_ - x;
        }
        if (initBase > base_) propagateCarry();
        if (length_ < kMinLength) renormalise();
        ++e[sym].count;
        if (--m.symbolsUntilUpdate == 0) model.update();
    }

    void writeBits(unsigned bits, std::uint32_t sym) {
        if (bits > 19) {
            writeShort(sym & 0xFFFF);
            sym >>= 16;
            bits -= 16;
        }
        const std::uint32_t initBase = base_;
        length_ >>= bits;
        base_ += sym * length_;
        if (initBase > base_) propagateCarry();
        if (length_ < kMinLength) renormalise();
    }
    void writeShort(std::uint32_t sym) {
        const std::uint32_t initBase = base_;
        length_ >>= 16;
        base_ += sym * length_;
        if (initBase > base_) propagateCarry();
        if (length_ < kMinLength) renormalise();
    }
    void writeInt(std::uint32_t sym) {
        writeShort(sym & 0xFFFF);
        writeShort(sym >> 16);
    }

    // Ends the stream so that a decoder reads it exactly to its last byte; returns the bytes.
    std::vector<std::uint8_t> finish() {
        const std::uint32_t initBase = base_;
        bool anotherByte = true;
        if (length_ > 2 * kMinLength) {
            base_ += kMinLength;
            length_ = kMinLength >> 1;
        } else {
            base_ += kMinLength >> 1;
            length_ = kMinLength >> 9;
            anotherByte = false;
        }
        if (initBase > base_) propagateCarry();
        renormalise();
        out_.push_back(0);
        out_.push_back(0);
        if (anotherByte) out_.push_back(0);
        return std::move(out_);
    }

private:
    void propagateCarry() {
        std::size_t i = out_.size();
        while (i > 0 && out_[i - 1] == 0xFF)
            out_[--i] = 0;
        if (i > 0) ++out_[i - 1];
    }
    void renormalise() {
        do {
            out_.push_back(std::uint8_t(base_ >> 24));
            base_ <<= 8;
        } while ((length_ <<= 8) < kMinLength);
    }

    std::vector<std::uint8_t> out_;
    std::uint32_t base_ = 0;
    std::uint32_t length_ = kMaxLength;
};

// Stores integers as corrections to a prediction, as IntegerDecoder reads them.
class IntegerEncoder {
public:
    IntegerEncoder(ArithmeticEncoder& encoder, unsigned bits = 16, unsigned contexts = 1,
                   unsigned bitsHigh = 8)
        : encoder_(&encoder), bitsHigh_(bitsHigh) {
        if (bits && bits < 32) {
            corrBits_ = bits;
            corrRange_ = 1u << bits;
            corrMin_ = -std::int32_t(corrRange_ / 2);
            corrMax_ = corrMin_ + std::int32_t(corrRange_ - 1);
        } else {
            corrBits_ = 32;
            corrRange_ = 0;
            corrMin_ = INT32_MIN;
            corrMax_ = INT32_MAX;
        }
        for (unsigned i = 0; i < contexts; ++i)
            bitModels_.emplace_back(corrBits_ + 1);
        for (unsigned k = 1; k <= corrBits_; ++k)
            correctors_.emplace_back(k <= bitsHigh_ ? 1u << k : 1u << bitsHigh_);
    }

    void compress(std::int32_t pred, std::int32_t real, unsigned context = 0) {
        std::int32_t corr = std::int32_t(std::uint32_t(real) - std::uint32_t(pred));
        if (corr < corrMin_)
            corr = std::int32_t(std::uint32_t(corr) + corrRange_);
        else if (corr > corrMax_)
            corr = std::int32_t(std::uint32_t(corr) - corrRange_);
        writeCorrector(corr, bitModels_[context]);
    }

private:
    void writeCorrector(std::int32_t c, SymbolModel& bitsModel) {
        // k = number of bits of |c| (c <= 0) or c - 1 (c > 0).
        std::uint32_t c1 = c <= 0 ? std::uint32_t(0) - std::uint32_t(c) : std::uint32_t(c) - 1;
        unsigned k = 0;
        while (c1) {
            c1 >>= 1;
            ++k;
        }
        encoder_->encodeSymbol(bitsModel, k);
        if (k == 0) {
            encoder_->encodeBit(zeroCorrector_, std::uint32_t(c));
            return;
        }
        if (k >= 32) return;
        std::uint32_t v = c < 0 ? std::uint32_t(c) + ((1u << k) - 1) : std::uint32_t(c) - 1;
        if (k <= bitsHigh_) {
            encoder_->encodeSymbol(correctors_[k - 1], v);
        } else {
            const unsigned lowBits = k - bitsHigh_;
            encoder_->encodeSymbol(correctors_[k - 1], v >> lowBits);
            encoder_->writeBits(lowBits, v & ((1u << lowBits) - 1));
        }
    }

    ArithmeticEncoder* encoder_;
    unsigned corrBits_ = 0;
    std::uint32_t corrRange_ = 0;
    std::int32_t corrMin_ = 0, corrMax_ = 0;
    unsigned bitsHigh_;
    std::vector<SymbolModel> bitModels_;
    BitModel zeroCorrector_;
    std::vector<SymbolModel> correctors_;
};

} // namespace pointio::laz
