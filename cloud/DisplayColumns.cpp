#include "DisplayColumns.h"

#include "PointCloud.h"

#include "common/LargeColumn.h"

#include <cstdint>

namespace cloud {

namespace {

class PlainDisplayColumns final : public DisplayColumns {
public:
    void reserve(std::size_t points, bool faultIn) override {
        morvane::reserveColumn(positions_, points * kPositionFloats, faultIn);
        morvane::reserveColumn(slots_, points * kSlotFloats, faultIn);
    }
    void resizePositions(std::size_t points) override { positions_.resize(points * kPositionFloats); }
    void resizeSlots(std::size_t points) override { slots_.resize(points * kSlotFloats); }
    std::size_t size() const override { return positions_.size() / kPositionFloats; }
    std::size_t capacity() const override { return positions_.capacity() / kPositionFloats; }
    float* positions() override { return positions_.data(); }
    float* colourSlots() override { return slots_.data(); }

private:
    std::vector<float> positions_;
    std::vector<float> slots_;
};

} // namespace

std::shared_ptr<DisplayColumns> plainDisplayColumns() {
    return std::make_shared<PlainDisplayColumns>();
}

void viewDisplayColumns(PointCloud& cloud, const std::shared_ptr<DisplayColumns>& block, std::size_t points,
                        bool colour, bool intensity) {
    constexpr std::size_t positionStride = DisplayColumns::kPositionFloats * sizeof(float);
    constexpr std::size_t slotStride = DisplayColumns::kSlotFloats * sizeof(float);
    float* position = block->positions();
    auto* slot = reinterpret_cast<std::uint8_t*>(block->colourSlots());
    cloud = PointCloud();
    cloud.pointCount = points;
    cloud.x = PointColumn<float>::view(block, position, positionStride, points);
    cloud.y = PointColumn<float>::view(block, position + 1, positionStride, points);
    cloud.z = PointColumn<float>::view(block, position + 2, positionStride, points);
    if (colour) {
        cloud.r = PointColumn<std::uint8_t>::view(block, slot, slotStride, points);
        cloud.g = PointColumn<std::uint8_t>::view(block, slot + 1, slotStride, points);
        cloud.b = PointColumn<std::uint8_t>::view(block, slot + 2, slotStride, points);
    }
    if (intensity)
        cloud.intensity = PointColumn<float>::view(
            block, reinterpret_cast<float*>(slot + DisplayColumns::kIntensityByte), slotStride, points);
}

std::shared_ptr<DisplayColumns> viewedDisplayColumns(const PointCloud& cloud) {
    auto block = std::dynamic_pointer_cast<DisplayColumns>(cloud.x.owner());
    if (!block || block->size() < cloud.pointCount) return nullptr;
    const std::size_t n = static_cast<std::size_t>(cloud.pointCount);
    constexpr std::size_t positionStride = DisplayColumns::kPositionFloats * sizeof(float);
    constexpr std::size_t slotStride = DisplayColumns::kSlotFloats * sizeof(float);
    const auto* position = reinterpret_cast<const std::uint8_t*>(block->positions());
    const auto* slot = reinterpret_cast<const std::uint8_t*>(block->colourSlots());
    // Each column present: a view of this block, at its place in the layout, with n entries.
    auto at = [&](const auto& column, const std::uint8_t* first, std::size_t stride) {
        return column.owner() == cloud.x.owner() && column.size() == n &&
               reinterpret_cast<const std::uint8_t*>(column.first()) == first && column.stride() == stride;
    };
    if (!at(cloud.x, position, positionStride) || !at(cloud.y, position + 4, positionStride) ||
        !at(cloud.z, position + 8, positionStride))
        return nullptr;
    const PointColumn<std::uint8_t>* colours[] = {&cloud.r, &cloud.g, &cloud.b};
    for (std::size_t k = 0; k < 3; ++k)
        if (!colours[k]->empty() && !at(*colours[k], slot + k, slotStride)) return nullptr;
    if (!cloud.intensity.empty() && !at(cloud.intensity, slot + DisplayColumns::kIntensityByte, slotStride))
        return nullptr;
    return block;
}

} // namespace cloud
