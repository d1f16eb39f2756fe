// Scratch columns: a pass's temporaries that nobody zeroes, and that still behave as vectors.
#include "common/LargeColumn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(ScratchColumn, HoldsItsCountOfEntriesForThePassToWrite) {
    // Up to past the size whose pages are faulted in by all cores (8 MiB).
    for (const std::size_t count :
         {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(3'000'000)}) {
        SCOPED_TRACE(count);
        morvane::ScratchColumn<std::uint64_t> column = morvane::scratchColumn<std::uint64_t>(count);
        ASSERT_EQ(column.size(), count);
        EXPECT_EQ(column.capacity(), count);
        for (std::size_t i = 0; i < count; ++i)
            column[i] = i * 7919;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(column[i], i * 7919) << i;
    }
}

TEST(ScratchColumn, WritesTheValuesItIsGivenAndRunsConstructors) {
    morvane::ScratchColumn<std::uint32_t> numbers;
    numbers.resize(5, 42u);
    numbers.push_back(7);
    numbers.insert(numbers.begin(), 3, 9u);
    EXPECT_EQ(numbers, (morvane::ScratchColumn<std::uint32_t>{9, 9, 9, 42, 42, 42, 42, 42, 7}));
    numbers.reserve(1000); // moving to new room keeps the entries
    EXPECT_EQ(numbers[3], 42u);
    EXPECT_EQ(numbers.back(), 7u);

    // Entries of a class still get their default constructor, and arguments reach theirs.
    morvane::ScratchColumn<std::string> words(2);
    words.emplace_back(3, 'x');
    EXPECT_EQ(words, (morvane::ScratchColumn<std::string>{"", "", "xxx"}));
}
