#pragma once
// Memory for the data path's large arrays: a handheld's database files and
// the tables' cells, tens of megabytes for a full handheld.
//
// On the virtual machines the back office runs on, every fresh 4 KiB page
// costs a fault that is dear: a full handheld's tables alone would take
// some 7,000 of them. An array of a huge page (2 MiB) or more is therefore
// asked for in whole huge pages, which the kernel then backs with huge
// pages where it grants them (it may not; the memory works the same). A
// smaller one comes from the heap as usual.
#include <cstddef>
#include <new>

namespace ped {

// `bytes` bytes (at least one), not cleared. Throws std::bad_alloc.
void *allocateHugePages(std::size_t bytes);
void freeHugePages(void *memory) noexcept;

// For a std::vector whose contents may grow large.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U> &) noexcept {}
    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(allocateHugePages(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t) noexcept { freeHugePages(p); }
    template <typename U>
    bool operator==(const HugePageAllocator<U> &) const noexcept { return true; }
};

} // namespace ped
