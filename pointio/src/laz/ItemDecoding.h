#pragma once
// Pieces shared by the item decoders of both chunk kinds: byte arithmetic, lazily created models,
// the colour difference scheme and the GPS time sequences.
#include "IntegerDecoder.h"
#include "Bytes.h"

#include <cstring>
#include <memory>

namespace pointio::laz {

template <typename T> inline void storeLe(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Wraps a sum of a byte and a byte (or a clamped prediction) back into 0..255.
inline std::uint8_t foldByte(std::int32_t n) {
    return std::uint8_t(n < 0 ? n + 256 : (n > 255 ? n - 256 : n));
}
inline std::int32_t clampByte(std::int32_t n) {
    return n < 0 ? 0 : (n > 255 ? 255 : n);
}
inline std::int32_t addWrapped(std::int32_t a, std::int32_t b) {
    return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}

// Models that only some values of a context need are created on first use; a fresh model is in
// the same state as a freshly reset one, so this equals creating them all at the chunk start.
inline SymbolModel& lazyModel(std::unique_ptr<SymbolModel>& slot, std::uint32_t symbols) {
    if (!slot) slot = std::make_unique<SymbolModel>(symbols);
    return *slot;
}

// Models of the colour scheme: which of the six colour bytes changed (bit 6: green and blue differ
// from red at all), then each changed byte as a difference to its prediction.
struct RgbModels {
    ModelSet models{{128, 256, 256, 256, 256, 256, 256}};
    SymbolModel& byteUsed() { return models[0]; }
    SymbolModel& diff(int i) { return models[1 + std::size_t(i)]; }
};

// Decodes one colour (red, green, blue 16-bit) given the previous one; green and blue bytes are
// predicted from red's change.
[[gnu::always_inline]] inline void decodeRgb(ArithmeticDecoder& dec, RgbModels& m,
                                             const std::uint16_t last[3], std::uint16_t rgb[3]) {
    const std::uint32_t sym = dec.decodeSymbol(m.byteUsed());
    std::uint32_t c[3];
    const std::int32_t last0Low = last[0] & 0xFF, last0High = last[0] >> 8;
    const std::int32_t last1Low = last[1] & 0xFF, last1High = last[1] >> 8;
    const std::int32_t last2Low = last[2] & 0xFF, last2High = last[2] >> 8;
    c[0] = (sym & 1) ? foldByte(std::int32_t(dec.decodeSymbol(m.diff(0))) + last0Low) : last0Low;
    c[0] |=
        std::uint32_t((sym & 2) ? foldByte(std::int32_t(dec.decodeSymbol(m.diff(1))) + last0High) : last0High)
        << 8;
    if (sym & 64) {
        std::int32_t diff = std::int32_t(c[0] & 0xFF) - last0Low;
        c[1] = (sym & 4) ? foldByte(std::int32_t(dec.decodeSymbol(m.diff(2))) + clampByte(diff + last1Low))
                         : last1Low;
        if (sym & 16) {
            diff = (diff + (std::int32_t(c[1] & 0xFF) - last1Low)) / 2;
            c[2] = foldByte(std::int32_t(dec.decodeSymbol(m.diff(4))) + clampByte(diff + last2Low));
        } else {
            c[2] = last2Low;
        }
        diff = std::int32_t(c[0] >> 8) - last0High;
        const std::uint32_t g =
            (sym & 8) ? foldByte(std::int32_t(dec.decodeSymbol(m.diff(3))) + clampByte(diff + last1High))
                      : last1High;
        c[1] |= g << 8;
        if (sym & 32) {
            diff = (diff + (std::int32_t(g) - last1High)) / 2;
            c[2] |= std::uint32_t(
                        foldByte(std::int32_t(dec.decodeSymbol(m.diff(5))) + clampByte(diff + last2High)))
                    << 8;
        } else {
            c[2] |= std::uint32_t(last2High) << 8;
        }
    } else {
        c[1] = c[0];
        c[2] = c[0];
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::uint16_t(c[i]);
}

// GPS times as differences to one of four running sequences, so interleaved flight lines stay
// cheap: a difference is a multiple of the sequence's last difference plus a correction, a fresh
// 32-bit difference, or a full 64-bit value that starts a new sequence. Values are kept as the
// raw bits of the double.
class GpsTimeSequences {
public:
    static constexpr std::uint32_t kMulti = 500;
    static constexpr std::int32_t kMultiMinus = -10;
    // Codes after the multipliers: [unchanged,] full value, switch to one of the other sequences.
    static constexpr std::uint32_t kMultiUnchanged = kMulti - kMultiMinus + 1; // 511, point-wise only

    // `layered`: the layered coder flags unchanged times outside, so its models have no
    // "unchanged" symbol and every later code is one lower.
    explicit GpsTimeSequences(bool layered)
        : layered_(layered), codeFull_(layered ? kMultiUnchanged : kMultiUnchanged + 1),
          models_({codeFull_ + 4, layered ? 5u : 6u}), ic_(32, 9) {}

    void reset(std::uint64_t first) {
        last_ = next_ = 0;
        for (int i = 0; i < 4; ++i) {
            lastDiff_[i] = 0;
            extreme_[i] = 0;
            gps_[i] = 0;
        }
        gps_[0] = first;
    }

    [[gnu::always_inline]] std::uint64_t decode(ArithmeticDecoder& dec) {
        // A point switches sequence at most once; more switches mean corrupt data.
        for (int switches = 0;; ++switches) {
            if (switches > 3) throw PointIoError("corrupt GPS time data");
            if (lastDiff_[last_] == 0) {
                std::uint32_t code = dec.decodeSymbol(models_[kZeroDiff]);
                if (layered_) ++code;
                if (code == 1) {
                    lastDiff_[last_] = ic_.decompress(dec, 0, 0);
                    gps_[last_] += std::uint64_t(std::int64_t(lastDiff_[last_]));
                    extreme_[last_] = 0;
                } else if (code == 2) {
                    startSequence(dec);
                } else if (code > 2) {
                    last_ = (last_ + code - 2) & 3;
                    continue;
                }
            } else {
                const std::uint32_t multi = dec.decodeSymbol(models_[kMultiModel]);
                if (multi < kMultiUnchanged) {
                    gps_[last_] += std::uint64_t(std::int64_t(multipleDiff(dec, multi)));
                } else if (multi == codeFull_) {
                    startSequence(dec);
                } else if (multi > codeFull_) {
                    last_ = (last_ + multi - codeFull_) & 3;
                    continue;
                }
            }
            return gps_[last_];
        }
    }

private:
    static std::int32_t times(std::int32_t a, std::int32_t b) {
        return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
    }

    [[gnu::always_inline]] void startSequence(ArithmeticDecoder& dec) {
        next_ = (next_ + 1) & 3;
        const std::uint32_t high = std::uint32_t(ic_.decompress(dec, std::int32_t(gps_[last_] >> 32), 8));
        gps_[next_] = (std::uint64_t(high) << 32) | dec.readInt();
        last_ = next_;
        lastDiff_[last_] = 0;
        extreme_[last_] = 0;
    }

    // After four unusual differences in a row the sequence adopts the last one as its step.
    void countExtreme(std::int32_t diff) {
        if (++extreme_[last_] > 3) {
            lastDiff_[last_] = diff;
            extreme_[last_] = 0;
        }
    }

    // A difference predicted from the sequence's step (1: the step itself, others: a multiple of
    // it, 0: none). Every case ends in the one correction read, so its decoding is inlined once.
    [[gnu::always_inline]] std::int32_t multipleDiff(ArithmeticDecoder& dec, std::uint32_t multi) {
        const std::int32_t step = lastDiff_[last_];
        std::int32_t pred;
        unsigned context;
        bool unusual = false; // counts towards adopting a new step
        if (multi == 1) {
            pred = step;
            context = 1;
        } else if (multi == 0) {
            pred = 0;
            context = 7;
            unusual = true;
        } else if (multi < kMulti) {
            pred = times(std::int32_t(multi), step);
            context = multi < 10 ? 2 : 3;
        } else if (multi == kMulti) {
            pred = times(std::int32_t(kMulti), step);
            context = 4;
            unusual = true;
        } else {
            const std::int32_t negative = std::int32_t(kMulti) - std::int32_t(multi);
            if (negative > kMultiMinus) {
                pred = times(negative, step);
                context = 5;
            } else {
                pred = times(kMultiMinus, step);
                context = 6;
                unusual = true;
            }
        }
        const std::int32_t diff = ic_.decompress(dec, pred, context);
        if (multi == 1)
            extreme_[last_] = 0;
        else if (unusual)
            countExtreme(diff);
        return diff;
    }

    bool layered_;
    std::uint32_t codeFull_;
    static constexpr std::size_t kMultiModel = 0, kZeroDiff = 1;
    ModelSet models_; // the multiplier of the last difference, the code after a zero difference
    IntegerDecoder ic_;
    unsigned last_ = 0, next_ = 0;
    std::uint64_t gps_[4] = {};
    std::int32_t lastDiff_[4] = {};
    std::int32_t extreme_[4] = {};
};

} // namespace pointio::laz
