#pragma once
// Running median of the last five values, kept the way the LAZ coordinate coders keep it: a
// sorted window that alternately drops its largest or its smallest value, so encoder and decoder
// predict the same median. Starts as five zeros.
#include <algorithm>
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
        v_[0] = std::min(a0, v);
        v_[1] = std::min(a1, std::max(a0, v));
        v_[2] = std::min(a2, std::max(a1, v));
        v_[3] = std::min(a3, std::max(a2, v));
        v_[4] = std::max(a3, v);
    }

private:
    std::int32_t v_[5] = {0, 0, 0, 0, 0};
    bool high_ = true;
};

} // namespace pointio::laz
