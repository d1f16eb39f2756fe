#pragma once
// Per-point work of a large cloud spread over the processor's cores: a range cut into contiguous
// chunks, one per worker, each run on a thread of its own. The work must write only the entries of
// its own chunk, so the result is the serial one bit for bit, however the range was cut.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {

// Processors this process may run on (at least 1).
unsigned int processorCount();
// The same, at most 16: the workers of forEachChunk.
unsigned int workerCount();

// Where chunk k begins when [0, count) is cut into `chunks` contiguous chunks whose lengths differ by
// at most one (the longer ones first); chunkBegin(count, chunks, chunks) is count.
inline std::size_t chunkBegin(std::size_t count, std::size_t chunks, std::size_t k) {
    return count / chunks * k + std::min(k, count % chunks);
}

// Runs work(chunk, chunkBegin, chunkEnd) for each of `chunks` chunks of [0, count) (at least one),
// chunk 0 on the calling thread and each other on a thread of its own. Returns when every chunk is
// done. A thread that cannot be started leaves its chunk to the calling thread.
template <class Work> void forEachChunkOf(std::size_t count, unsigned int chunks, const Work& work) {
    if (chunks <= 1) {
        work(0u, std::size_t(0), count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(chunks - 1);
    for (unsigned int c = 1; c < chunks; ++c) {
        const std::size_t from = chunkBegin(count, chunks, c), to = chunkBegin(count, chunks, c + 1);
        try {
            threads.emplace_back([&work, c, from, to] { work(c, from, to); });
        } catch (const std::system_error&) {
            work(c, from, to);
        }
    }
    work(0u, std::size_t(0), chunkBegin(count, chunks, 1));
    for (std::thread& thread : threads)
        thread.join();
}

// Runs work(chunkBegin, chunkEnd) over [begin, end) cut into at most workerCount() chunks of at
// least minChunk entries (one chunk, on the calling thread, for a short range). Returns when every
// chunk is done.
template <class Work>
void forEachChunk(std::size_t begin, std::size_t end, std::size_t minChunk, const Work& work) {
    if (end <= begin) return;
    const std::size_t count = end - begin;
    const auto chunks = static_cast<unsigned int>(std::min<std::size_t>(
        workerCount(), std::max<std::size_t>(1, count / std::max<std::size_t>(1, minChunk))));
    forEachChunkOf(count, chunks, [&work, begin](unsigned int, std::size_t from, std::size_t to) {
        work(begin + from, begin + to);
    });
}

// Runs work(blockBegin, blockEnd) over [begin, end) cut into blocks of `block` entries, which up to
// workerCount() threads (the calling one among them) take one after another as they finish. For
// uneven work, or a machine whose cores are shared: a thread that is held up takes fewer blocks
// instead of holding up the whole pass. The same rule as forEachChunk: each block writes only its
// own entries.
template <class Work>
void forEachBlock(std::size_t begin, std::size_t end, std::size_t block, const Work& work) {
    if (end <= begin) return;
    block = std::max<std::size_t>(1, block);
    const std::size_t blocks = (end - begin + block - 1) / block;
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t b = next++; b < blocks; b = next++)
            work(begin + b * block, std::min(end, begin + (b + 1) * block));
    };
    const std::size_t helpers = std::min<std::size_t>(workerCount(), blocks) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace morvane
