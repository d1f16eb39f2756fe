#include "common/LargeColumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

struct Vertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

} // namespace

// Two columns sized together keep their old entries and value-initialise the new ones, whether they
// grow by enough to take a thread (tens of megabytes) or not, and shrink as plain resizes do.
TEST(LargeColumn, ResizingSideBySideKeepsAndZeroesLikeResize) {
    struct SizeCase {
        std::size_t first, second;
    };
    const SizeCase cases[] = {{3, 5}, {3'000'000, 5'000'000}, {3'000'000, 10}, {0, 0}, {1'000, 2'000'000}};
    std::vector<Vertex> first(2, Vertex{1.0f, 2.0f, 3.0f});
    std::vector<std::uint32_t> second(2, 7u);
    for (const SizeCase& c : cases) {
        std::fill(first.begin(), first.end(), Vertex{1.0f, 2.0f, 3.0f});
        std::fill(second.begin(), second.end(), 7u);
        const std::size_t firstKept = std::min(first.size(), c.first);
        const std::size_t secondKept = std::min(second.size(), c.second);
        morvane::reserveColumn(first, c.first);
        morvane::resizeSideBySide(first, c.first, second, c.second);
        ASSERT_EQ(first.size(), c.first);
        ASSERT_EQ(second.size(), c.second);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.first; ++i)
            wrong += i < firstKept ? first[i].z != 3.0f : (first[i].x != 0.0f || first[i].z != 0.0f);
        for (std::size_t i = 0; i < c.second; ++i)
            wrong += second[i] != (i < secondKept ? 7u : 0u);
        EXPECT_EQ(wrong, 0u) << c.first << " and " << c.second;
    }
}

// A column that cannot grow reports it to the caller, from whichever thread grew it.
TEST(LargeColumn, AResizeThatFailsReachesTheCaller) {
    for (bool failSecond : {true, false}) {
        std::vector<std::uint64_t> fine, failing;
        const std::size_t impossible = failing.max_size() + 1;
        if (failSecond)
            EXPECT_THROW(morvane::resizeSideBySide(fine, 4'000'000, failing, impossible), std::length_error);
        else
            EXPECT_THROW(morvane::resizeSideBySide(failing, impossible, fine, 4'000'000), std::length_error);
        EXPECT_TRUE(failing.empty());
    }
}
