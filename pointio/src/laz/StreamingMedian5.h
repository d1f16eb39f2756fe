#pragma once
// Running median of the last five values, kept the way the LAZ coordinate coders keep it: a
// sorted window that alternately drops its largest or its smallest value, so encoder and decoder
// predict the same median. Starts as five zeros.
#include <cstdint>

namespace pointio::laz {

class StreamingMedian5 {
public:
    void reset() {
        for (std::int32_t& v : v_)
            v = 0;
        high_ = true;
    }
    std::int32_t get() const { return v_[2]; }

    // Drops the largest value (after a value below the median, or at the start) or the smallest
    // (after one at or above it) and inserts v in order. Written as a sorting network of minima and
    // maxima: where v lands is as unpredictable as the data, and branches on it would mostly guess
    // wrong. For the same reason the four values kept are read from an offset (?: became a branch).
    void add(std::int32_t v) {
        const bool high = high_;
        const std::int32_t* kept = v_ + (high ? 0 : 1);
        const std::int32_t a0 = kept[0], a1 = kept[1], a2 = kept[2], a3 = kept[3];
        high_ = std::int64_t(v) < std::int64_t(v_[2]) + !high; // v < median, or v <= median
        v_[0] = minOf(a0, v);
        v_[1] = minOf(a1, maxOf(a0, v));
        v_[2] = minOf(a2, maxOf(a1, v));
        v_[3] = minOf(a3, maxOf(a2, v));
        v_[4] = maxOf(a3, v);
    }

private:
    // Masks rather than std::min and std::max, of which the compiler made a branch.
    static std::int32_t minOf(std::int32_t a, std::int32_t b) {
        const std::int32_t below = -std::int32_t(b < a);
        return (b & below) | (a & ~below);
    }
    static std::int32_t maxOf(std::int32_t a, std::int32_t b) {
        const std::int32_t above = -std::int32_t(b > a);
        return (b & above) | (a & ~above);
    }

    std::int32_t v_[5] = {0, 0, 0, 0, 0};
    bool high_ = true;
};

} // namespace pointio::laz
