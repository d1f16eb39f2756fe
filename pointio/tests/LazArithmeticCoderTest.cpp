// The entropy coder and the integer coder round trip: what the encoder writes, the decoder reads
// back, to the last byte of the stream. Covers the paths real files rarely take (full 32-bit
// corrections, raw bits above 19, the largest models).
#include "laz/ArithmeticEncoder.h"
#include "laz/IntegerDecoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using namespace pointio::laz;

TEST(LazArithmeticCoder, SymbolsBitsAndRawBitsRoundTrip) {
    // Op.model indexes this array, 0 to 8, and the encoder and decoder each build one model per
    // size, in this order.
    const std::uint32_t sizes[] = {2, 3, 16, 17, 33, 64, 256, 516, 2048};
    std::mt19937 rng(7);
    struct Op {
        int kind; // 0 bit, 1 symbol, 2 raw bits, 3 int
        unsigned model, bits;
        std::uint32_t value;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 20000; ++i) {
        // bits ranges from 1 to 32 and is used only by the raw-bits operations.
        Op op{int(rng() % 4), unsigned(rng() % 9), 1 + unsigned(rng() % 32), 0};
        // Skewed values, as coders meet them, with now and then a rare one.
        const std::uint32_t n = sizes[op.model];
        switch (op.kind) {
        case 0:
            // A bit is 1 about one time in ten.
            op.value = rng() % 10 == 0;
            break;
        case 1:
            // Seven in eight symbols come from the first min(n, 3) values, and the rest from all n
            // values.
            op.value = rng() % 8 ? rng() % std::min<std::uint32_t>(n, 3) : rng() % n;
            break;
        case 2:
            // 1u << 32 is undefined in C++, so the 32-bit case takes the whole random word instead
            // of masking.
            op.value = op.bits == 32 ? std::uint32_t(rng()) : std::uint32_t(rng()) & ((1u << op.bits) - 1);
            break;
        default:
            op.value = std::uint32_t(rng());
            break;
        }
        ops.push_back(op);
    }

    ArithmeticEncoder enc;
    std::vector<SymbolModel> encModels;
    for (std::uint32_t n : sizes)
        encModels.emplace_back(n);
    BitModel encBit;
    for (const Op& op : ops) {
        if (op.kind == 0)
            enc.encodeBit(encBit, op.value);
        else if (op.kind == 1)
            enc.encodeSymbol(encModels[op.model], op.value);
        else if (op.kind == 2)
            enc.writeBits(op.bits, op.value);
        else
            enc.writeInt(op.value);
    }
    const std::vector<std::uint8_t> stream = enc.finish();

    ArithmeticDecoder dec;
    dec.init(stream.data(), stream.data() + stream.size());
    // The decoder builds its own models with the same sizes in the same order, so both sides start
    // from the same model state.
    std::vector<SymbolModel> decModels;
    for (std::uint32_t n : sizes)
        decModels.emplace_back(n);
    BitModel decBit;
    // The operations are replayed in the order they were encoded, each with the same model and
    // width, since the decoder can only follow the encoder's sequence.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        std::uint32_t got;
        if (op.kind == 0)
            got = dec.decodeBit(decBit);
        else if (op.kind == 1)
            got = dec.decodeSymbol(decModels[op.model]);
        else if (op.kind == 2)
            got = dec.readBits(op.bits);
        else
            got = dec.readInt();
        ASSERT_EQ(got, op.value) << "operation " << i << " of kind " << op.kind;
    }
    // The decoder must have consumed the stream to exactly its last byte, no more and no less.
    EXPECT_TRUE(dec.atExactEnd());
}

TEST(LazArithmeticCoder, IntegersRoundTripInEveryWidth) {
    std::mt19937 rng(11);
    for (unsigned bits : {8u, 16u, 32u}) {
        SCOPED_TRACE(bits);
        const std::int64_t range = bits == 32 ? (std::int64_t(1) << 32) : (std::int64_t(1) << bits);
        // The range is 2^bits.
        auto wrap = [&](std::int64_t v) {
            // Values of a `bits`-wide field: 0 .. 2^bits - 1, or any int32 for 32 bits.
            if (bits == 32) return std::int32_t(std::uint32_t(v));
            // The double modulo maps negatives into 0 .. range - 1. For example, with 8 bits, -1
            // gives ((-1 % 256) + 256) % 256 = 255.
            return std::int32_t(((v % range) + range) % range);
        };
        struct Case {
            std::int32_t pred, real;
            unsigned context;
        };
        std::vector<Case> cases;
        // The 11 extremes in every pairing give 121 cases, with contexts cycling through 0 to 4.
        const std::int64_t extremes[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, 255, 256, 65535, 65536, -65536};
        for (std::int64_t a : extremes)
            for (std::int64_t b : extremes)
                cases.push_back({wrap(a), wrap(b), unsigned(cases.size() % 5)});
        for (int i = 0; i < 20000; ++i) {
            const std::int32_t pred = wrap(std::int64_t(rng()));
            const std::int64_t step =
                rng() % 3 == 0 ? std::int64_t(std::int32_t(rng())) : std::int64_t(rng() % 200) - 100;
            cases.push_back({pred, wrap(pred + step), unsigned(rng() % 5)});
        }

        ArithmeticEncoder enc;
        // Encoder and decoder are built with the same width and the same 5, which matches the
        // context values 0 to 4 that the cases use.
        IntegerEncoder ie(enc, bits, 5);
        for (const Case& c : cases)
            ie.compress(c.pred, c.real, c.context);
        const std::vector<std::uint8_t> stream = enc.finish();

        ArithmeticDecoder dec;
        dec.init(stream.data(), stream.data() + stream.size());
        IntegerDecoder id(bits, 5);
        // Each value decodes only given the same prediction and context that were used to encode
        // it.
        for (std::size_t i = 0; i < cases.size(); ++i)
            ASSERT_EQ(id.decompress(dec, cases[i].pred, cases[i].context), cases[i].real)
                << "case " << i << ": pred " << cases[i].pred;
        EXPECT_TRUE(dec.atExactEnd());
    }
}

TEST(LazArithmeticCoder, ReadingPastTheEndThrows) {
    ArithmeticEncoder enc;
    SymbolModel m(256);
    for (std::uint32_t i = 0; i < 100; ++i)
        enc.encodeSymbol(m, i);
    std::vector<std::uint8_t> stream = enc.finish();
    // Cutting off half the stream means the 100 decodes must run out of bytes and throw a
    // PointIoError.
    stream.resize(stream.size() / 2);
    ArithmeticDecoder dec;
    dec.init(stream.data(), stream.data() + stream.size());
    SymbolModel d(256);
    EXPECT_THROW(for (int i = 0; i < 100; ++i) dec.decodeSymbol(d), pointio::PointIoError);
}
