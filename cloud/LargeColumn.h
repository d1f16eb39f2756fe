#pragma once
// Columns of tens of millions of points: reserved once to their final size and, where the system
// offers transparent huge pages on request, backed by them. Fresh memory costs one page fault per
// page touched, and page faults, not arithmetic, dominate filling a cloud's columns (above all in
// virtual machines); with 2 MiB pages a 10 M point cloud takes a few hundred faults instead of a
// hundred thousand. Columns are then filled with push_back, so no byte is written twice.
#include <cstddef>
#include <vector>

namespace cloud {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages. Call it
// before the memory is first touched; a hint only, harmless where it is not supported, and small
// ranges are left alone.
void adviseHugePages(const void* data, std::size_t bytes);

template <class T, class Allocator> void reserveColumn(std::vector<T, Allocator>& column, std::size_t count) {
    column.reserve(count);
    const std::size_t used = column.size() * sizeof(T);
    adviseHugePages(reinterpret_cast<const char*>(column.data()) + used,
                    column.capacity() * sizeof(T) - used);
}

} // namespace cloud
