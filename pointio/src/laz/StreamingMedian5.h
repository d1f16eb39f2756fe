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
    // wrong.
    void add(std::int32_t v) {
        const bool high = high_;
        const std::int32_t a0 = high ? v_[0] : v_[1], a1 = high ? v_[1] : v_[2];
        const std::int32_t a2 = high ? v_[2] : v_[3], a3 = high ? v_[3] : v_[4];
        high_ = high ? v < v_[2] : v <= v_[2];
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
