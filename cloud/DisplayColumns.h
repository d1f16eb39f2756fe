#pragma once
// The points of one cloud in the layout the display draws them from, so a reader can fill it
// straight from the file and the display takes it over as it is: no second copy of the points.
//
// Per point:
//   position     three floats x, y, z (the scene frame), 12 bytes
//   colour slot  four floats, 16 bytes. While a record holds the block, bytes 0, 1 and 2 are the
//                colour bytes r, g, b and bytes 12 to 15 the intensity (a float, in the file's own
//                units); the display conversion turns each slot into the drawn colour (r, g, b, a
//                floats) in place.
// The record's columns x, y, z, r, g, b and intensity are views into these (viewDisplayColumns
// below), so the record still offers every field as a column of its own.
//
// The display library backs the block with its own arrays; the plain form below keeps it in
// vectors, for the cores, tests and tools that have no display.
#include "PointColumn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace cloud {

class DisplayColumns : public PointColumnOwner {
public:
    static constexpr std::size_t kPositionFloats = 3;
    static constexpr std::size_t kSlotFloats = 4;
    static constexpr std::size_t kIntensityByte = 12; // where a slot keeps the intensity while loading

    virtual ~DisplayColumns() = default;

    // Room for `points` entries, on huge pages (see common/LargeColumn.h). `faultIn`: their pages are
    // faulted in now by all cores, for a block filled a little at a time; else they come when first
    // written, for a caller that prepares them stretch by stretch itself (positions() and
    // colourSlots() point at the whole reserved room).
    virtual void reserve(std::size_t points, bool faultIn) = 0;
    // `points` entries; the first min(old, points) keep their values, new ones hold zeros.
    void resize(std::size_t points) {
        resizePositions(points);
        resizeSlots(points);
    }
    // The same for the positions alone, or the colour slots alone: for a caller that grows the two
    // on two threads and uses an entry once both hold it. size() counts the positions.
    virtual void resizePositions(std::size_t points) = 0;
    virtual void resizeSlots(std::size_t points) = 0;
    virtual std::size_t size() const = 0;
    virtual std::size_t capacity() const = 0;
    virtual float* positions() = 0;
    virtual float* colourSlots() = 0;
};

// What a colour slot holds while a record holds the block (`slot` points at its first byte).
inline void setSlotColour(std::uint8_t* slot, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    slot[0] = red;
    slot[1] = green;
    slot[2] = blue;
}
inline void setSlotIntensity(std::uint8_t* slot, float value) {
    std::memcpy(slot + DisplayColumns::kIntensityByte, &value, sizeof value);
}
inline float slotIntensity(const std::uint8_t* slot) {
    float value;
    std::memcpy(&value, slot + DisplayColumns::kIntensityByte, sizeof value);
    return value;
}

// Makes the block a reader fills; empty means plainDisplayColumns.
using DisplayColumnsFactory = std::function<std::shared_ptr<DisplayColumns>()>;

// The block in two vectors of floats.
std::shared_ptr<DisplayColumns> plainDisplayColumns();

} // namespace cloud

struct PointCloud;

namespace cloud {

// Makes the record's x, y, z (and r, g, b when `colour`, intensity when `intensity`; the others are
// emptied) views of the first `points` entries of `block`, and sets pointCount.
void viewDisplayColumns(PointCloud& cloud, const std::shared_ptr<DisplayColumns>& block, std::size_t points,
                        bool colour, bool intensity);

// The block the record's columns view, when x, y, z and every colour and intensity column present are
// views of one block in the layout above, each of pointCount entries; null otherwise.
std::shared_ptr<DisplayColumns> viewedDisplayColumns(const PointCloud& cloud);

} // namespace cloud
