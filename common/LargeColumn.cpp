#include "common/LargeColumn.h"

#include "common/ParallelChunks.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace morvane {

void adviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    // Smaller columns are not worth a system call.
    if (!data || bytes < 4 * kHugePage) return;
    // Only whole huge pages inside the range: the memory around it may belong to other objects.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populatePagesHere(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!data || bytes == 0) return;
    // Whole pages around the range: the pages at its ends are mapped (they hold its first and last
    // bytes), and populating changes no contents, so the neighbours' bytes are safe.
    static const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(pageSize - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(data) + bytes + pageSize - 1) & ~(pageSize - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populatePages(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < 4 * kHugePage) return;
    // Chunks of whole huge pages, so no huge page is split between two threads; populatePagesHere
    // widens the range's two ends to whole pages.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t first = begin & ~(kHugePage - 1);
    const std::size_t hugePages = (end - first + kHugePage - 1) / kHugePage;
    forEachChunk(0, hugePages, 4, [begin, end, first](std::size_t from, std::size_t to) {
        const std::uintptr_t low = std::max(begin, first + from * kHugePage);
        const std::uintptr_t high = std::min(end, first + to * kHugePage);
        if (high > low) populatePagesHere(reinterpret_cast<const void*>(low), high - low);
    });
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace morvane
