#pragma once
// Columns of tens of millions of points: reserved once to their final size and, where the system
// offers transparent huge pages on request, backed by them. Fresh memory costs one page fault per
// page touched, and page faults, not arithmetic, dominate filling a cloud's columns (above all in
// virtual machines); with 2 MiB pages a 10 M point cloud takes a few hundred faults instead of a
// hundred thousand. The reserved memory is then faulted in at once, by all cores together (the kernel
// clears each fresh page, and that clearing, not the filling, is what costs), so the filling meets
// pages that are already there.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages. Call it
// before the memory is first touched; a hint only, harmless where it is not supported, and small
// ranges are left alone.
void adviseHugePages(const void* data, std::size_t bytes);

// Faults in the pages of [data, data + bytes) for writing, split over the cores; contents are left
// as they are. A hint as well: where the system cannot do it, the pages come on first touch as
// usual, and small ranges are left alone.
void populatePages(const void* data, std::size_t bytes);

// The same on the calling thread alone, for any range: for a thread that prepares the next stretch of a
// column while others fill the ones before it.
void populatePagesHere(const void* data, std::size_t bytes);

// Reserves room for `count` entries and advises huge pages for the part not yet used; the pages come
// as the entries are written. For columns whose final length is not known (the reservation is an
// upper bound) or that one thread fills at once: faulting in huge pages on first touch costs about
// what faulting them in ahead does, and starts no threads.
template <class T, class Allocator>
void reserveOnHugePages(std::vector<T, Allocator>& column, std::size_t count) {
    column.reserve(count);
    const std::size_t used = column.size() * sizeof(T);
    adviseHugePages(reinterpret_cast<const char*>(column.data()) + used,
                    column.capacity() * sizeof(T) - used);
}

// reserveOnHugePages, then the reserved pages faulted in by all cores together.
template <class T, class Allocator> void reserveColumn(std::vector<T, Allocator>& column, std::size_t count) {
    reserveOnHugePages(column, count);
    const std::size_t used = column.size() * sizeof(T);
    populatePages(reinterpret_cast<const char*>(column.data()) + used, column.capacity() * sizeof(T) - used);
}

// reserveColumn when `faultIn`, else reserveOnHugePages.
template <class T, class Allocator>
void reserveColumn(std::vector<T, Allocator>& column, std::size_t count, bool faultIn) {
    if (faultIn)
        reserveColumn(column, count);
    else
        reserveOnHugePages(column, count);
}

// An allocator whose vectors default-initialise new entries where std::allocator value-initialises
// them: resize(n) leaves entries of a trivial type unwritten (resize(n, value) and push_back still
// write theirs). For the temporaries of a pass that writes every entry itself: zeroing tens of
// millions of entries first costs about what the pass does, on the calling thread alone.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U> void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <class T> using ScratchColumn = std::vector<T, UninitialisedAllocator<T>>;

// `count` unwritten entries, reserved on huge pages and faulted in by all cores (reserveColumn): the
// pass that fills them meets pages that are already there, and nobody zeroes them on one thread.
template <class T> ScratchColumn<T> scratchColumn(std::size_t count) {
    static_assert(std::is_trivially_default_constructible<T>::value, "entries a pass writes whole");
    ScratchColumn<T> column;
    reserveColumn(column, count);
    column.resize(count);
    return column;
}

} // namespace morvane
