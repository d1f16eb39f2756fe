// The chunked loop every multi-core pass uses: the cut, the coverage and the calling thread's share.
#include "common/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Each case checks that every index is visited exactly once, that chunk 0 runs on the caller, and
// that chunk starts and lengths follow chunkBegin.
TEST(ParallelChunks, EveryEntryOnceInChunksThatDifferByAtMostOne) {
    const struct {
        std::size_t count;
        unsigned int chunks;
    } cases[] = {{0, 1}, {1, 1}, {10, 3}, {7, 7}, {100, 8}, {1'000'003, 16}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.chunks);
        // The counters are atomic because chunks may run on different threads at the same time.
        std::vector<std::atomic<int>> visits(c.count);
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> ranges(std::max(c.chunks, 1u));
        std::thread::id chunkZeroThread;
        morvane::forEachChunkOf(c.count, c.chunks, [&](unsigned int chunk, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                ++visits[i];
            // The mutex guards ranges and chunkZeroThread, which are written from several threads.
            std::lock_guard<std::mutex> lock(mutex);
            ranges[chunk] = {from, to};
            if (chunk == 0) chunkZeroThread = std::this_thread::get_id();
        });
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(visits[i], 1) << i;
        // Chunk 0 runs on the calling thread, so the caller takes a share of the work.
        EXPECT_EQ(chunkZeroThread, std::this_thread::get_id());
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            // With one chunk or none, the single range starts at 0; otherwise each start is
            // chunkBegin's. For example, 10 in 3 gives lengths 4, 3, 3 and starts 0, 4, 7.
            EXPECT_EQ(ranges[k].first, c.chunks > 1 ? morvane::chunkBegin(c.count, c.chunks, k) : 0u) << k;
            const std::size_t length = ranges[k].second - ranges[k].first;
            // Longer chunks come first: none is longer than chunk 0, and none is more than one
            // shorter.
            EXPECT_LE(length, ranges[0].second - ranges[0].first) << k; // the longer chunks first
            EXPECT_GE(length + 1, ranges[0].second - ranges[0].first) << k;
        }
        if (c.chunks > 1) {
            // chunkBegin at index chunks is the end of the range, count.
            EXPECT_EQ(morvane::chunkBegin(c.count, c.chunks, c.chunks), c.count);
        }
    }
}

TEST(ParallelChunks, ARangeIsCutIntoChunksOfAtLeastTheMinimum) {
    std::vector<std::atomic<int>> visits(1000);
    std::atomic<int> calls{0};
    // [100, 1000) with a minimum of 1 splits 900 entries over the workers, so there is one call
    // per worker, capped at 900.
    morvane::forEachChunk(100, 1000, 1, [&](std::size_t from, std::size_t to) {
        ++calls;
        for (std::size_t i = from; i < to; ++i)
            ++visits[i];
    });
    for (std::size_t i = 0; i < visits.size(); ++i)
        ASSERT_EQ(visits[i], i >= 100 ? 1 : 0) << i;
    EXPECT_EQ(calls, int(std::min(900u, morvane::workerCount())));

    // Shorter than two minimal chunks: one call, on the calling thread.
    calls = 0;
    std::thread::id thread;
    // 15 entries are fewer than two chunks of the minimum 10, so the whole range comes as one call
    // on the caller.
    morvane::forEachChunk(5, 20, 10, [&](std::size_t from, std::size_t to) {
        ++calls;
        thread = std::this_thread::get_id();
        EXPECT_EQ(from, 5u);
        EXPECT_EQ(to, 20u);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, std::this_thread::get_id());
    morvane::forEachChunk(7, 7, 1, [&](std::size_t, std::size_t) { ++calls; });
    EXPECT_EQ(calls, 1); // an empty range does nothing

    EXPECT_GE(morvane::processorCount(), 1u);
    // The worker count is capped at 16 and never exceeds the processor count.
    EXPECT_LE(morvane::workerCount(), 16u);
    EXPECT_LE(morvane::workerCount(), morvane::processorCount());
}
