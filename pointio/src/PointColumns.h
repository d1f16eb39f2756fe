#pragma once
// The column buffers behind the PointBlock a reader hands out: one block of points, reused from
// block to block so a read makes no per-point allocation.
#include "pointio/PointReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pointio {

// A growable array left uninitialised: every entry is written by the reader before it is handed
// out, so zero-filling it first would only cost a pass over fresh memory.
template <typename T> class PointColumn {
public:
    void grow(std::size_t n) {
        if (n > size_) {
            data_.reset(new T[n]);
            size_ = n;
        }
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    T& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

struct PointColumns {
    PointColumn<double> x, y, z;
    PointColumn<std::uint16_t> red, green, blue;
    PointColumn<float> intensity;

    // Makes room for n points; absent dimensions stay unallocated. Earlier contents are lost.
    void reserveBlock(std::size_t n, bool colour, bool withIntensity) {
        x.grow(n);
        y.grow(n);
        z.grow(n);
        if (colour) {
            red.grow(n);
            green.grow(n);
            blue.grow(n);
        }
        if (withIntensity) intensity.grow(n);
    }

    // Moves the points of the first n entries whose x, y and z are all finite to the front, in
    // order; returns how many there are.
    std::size_t dropNonFinite(std::size_t n, bool colour, bool withIntensity) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i]))) continue;
            if (kept != i) {
                x[kept] = x[i];
                y[kept] = y[i];
                z[kept] = z[i];
                if (colour) {
                    red[kept] = red[i];
                    green[kept] = green[i];
                    blue[kept] = blue[i];
                }
                if (withIntensity) intensity[kept] = intensity[i];
            }
            ++kept;
        }
        return kept;
    }

    // Points `block` at the first n entries.
    void publish(PointBlock& block, std::size_t n, bool colour, bool withIntensity) const {
        block.count = n;
        block.x = x.data();
        block.y = y.data();
        block.z = z.data();
        block.red = colour ? red.data() : nullptr;
        block.green = colour ? green.data() : nullptr;
        block.blue = colour ? blue.data() : nullptr;
        block.intensity = withIntensity ? intensity.data() : nullptr;
    }
};

} // namespace pointio
