// Record columns that are views of the display layout: they read and write the block in place, a
// length change or a copy gives values of their own, and the block is recognised only while every
// column present still views it.
#include "DisplayColumns.h"
#include "PointCloud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// A block of three points: position i = (3i, 3i + 1, 3i + 2), colour bytes (10i, 10i + 1, 10i + 2),
// intensity 100i + 0.5; viewed by a record with colours and intensity.
struct Viewed {
    std::shared_ptr<cloud::DisplayColumns> block = cloud::plainDisplayColumns();
    PointCloud cloud;

    Viewed() {
        block->resize(3);
        for (int i = 0; i < 9; ++i)
            block->positions()[i] = float(i);
        auto* slot = reinterpret_cast<std::uint8_t*>(block->colourSlots());
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c)
                slot[16 * i + c] = std::uint8_t(10 * i + c);
            const float intensity = 100.0f * i + 0.5f;
            std::memcpy(slot + 16 * i + cloud::DisplayColumns::kIntensityByte, &intensity, sizeof intensity);
        }
        cloud::viewDisplayColumns(cloud, block, 3, true, true);
    }
};

TEST(PointColumn, AViewReadsAndWritesItsBlockInPlace) {
    Viewed v;
    EXPECT_EQ(v.cloud.pointCount, 3u);
    EXPECT_EQ(v.cloud.x, (std::vector<float>{0, 3, 6}));
    EXPECT_EQ(v.cloud.y, (std::vector<float>{1, 4, 7}));
    EXPECT_EQ(v.cloud.z, (std::vector<float>{2, 5, 8}));
    EXPECT_EQ(v.cloud.r, (std::vector<std::uint8_t>{0, 10, 20}));
    EXPECT_EQ(v.cloud.g, (std::vector<std::uint8_t>{1, 11, 21}));
    EXPECT_EQ(v.cloud.b, (std::vector<std::uint8_t>{2, 12, 22}));
    EXPECT_EQ(v.cloud.intensity, (std::vector<float>{0.5f, 100.5f, 200.5f}));
    EXPECT_TRUE(v.cloud.normalX.empty());
    EXPECT_EQ(std::vector<float>(v.cloud.z.begin(), v.cloud.z.end()), (std::vector<float>{2, 5, 8}));
    EXPECT_EQ(v.cloud.z.end() - v.cloud.z.begin(), 3);

    v.cloud.y[1] = 40.0f;
    v.cloud.b[2] = 99;
    EXPECT_EQ(v.block->positions()[4], 40.0f);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(v.block->colourSlots())[32 + 2], 99);

    // A length change gives the column values of its own; the block keeps its size and values.
    v.cloud.y.push_back(9.0f);
    EXPECT_FALSE(v.cloud.y.isView());
    EXPECT_EQ(v.cloud.y, (std::vector<float>{1, 40, 7, 9}));
    v.cloud.y[0] = -1.0f;
    EXPECT_EQ(v.block->positions()[1], 1.0f);
    EXPECT_EQ(v.block->size(), 3u);
    EXPECT_TRUE(v.cloud.x.isView());
}

TEST(PointColumn, ACopiedRecordOwnsItsValuesAndAMovedOneKeepsTheBlock) {
    Viewed v;
    PointCloud copy = v.cloud;
    EXPECT_FALSE(copy.x.isView());
    EXPECT_FALSE(copy.intensity.isView());
    EXPECT_EQ(copy.x, v.cloud.x);
    EXPECT_EQ(copy.intensity, v.cloud.intensity);
    copy.x[0] = 99.0f;
    copy.r[1] = 7;
    EXPECT_EQ(v.cloud.x[0], 0.0f);
    EXPECT_EQ(v.cloud.r[1], 10);

    PointCloud moved = std::move(v.cloud);
    EXPECT_EQ(moved.x.owner(), v.block);
    EXPECT_EQ(moved.intensity[2], 200.5f);
    EXPECT_TRUE(v.cloud.x.empty());
    EXPECT_FALSE(v.cloud.x.isView());
    EXPECT_EQ(cloud::viewedDisplayColumns(moved), v.block);
    EXPECT_EQ(cloud::viewedDisplayColumns(v.cloud), nullptr);
}

TEST(PointColumn, TheBlockIsFoundOnlyWhileEveryColumnPresentViewsIt) {
    struct Case {
        const char* name;
        std::function<void(PointCloud&)> change;
        bool found;
    };
    const Case cases[] = {
        {"as read", [](PointCloud&) {}, true},
        {"without intensity", [](PointCloud& c) { c.intensity.release(); }, true},
        {"without colours", [](PointCloud& c) { c.r.clear(), c.g.clear(), c.b.clear(); }, true},
        {"a colour column with values of its own", [](PointCloud& c) { c.g.reserve(10); }, false},
        {"z with values of its own", [](PointCloud& c) { c.z.resize(3); }, false},
        {"x taken out", [](PointCloud& c) { PointColumn<float> taken = std::move(c.x); }, false},
        {"more points than the block holds", [](PointCloud& c) { c.pointCount = 4; }, false},
        {"x and y swapped", [](PointCloud& c) { c.x.swap(c.y); }, false},
    };
    for (const Case& c : cases) {
        Viewed v;
        c.change(v.cloud);
        EXPECT_EQ(cloud::viewedDisplayColumns(v.cloud) != nullptr, c.found) << c.name;
    }
}

} // namespace
