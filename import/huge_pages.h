#pragma once
// Memory for the data path's two large arrays: the handheld's database
// files as read, and the tables' rows of words. For a full handheld they are
// some 47 MiB and 15 MiB: some 12,000 and 3,800 fresh pages of 4 KiB.
//
// On the virtual machines the back office runs on, a fresh small page costs
// a fault that is dear, and the faults were most of a run's time. An array
// of a huge page (2 MiB) or more is therefore asked for in whole huge pages,
// which the kernel backs with huge pages where it grants them (transparent
// huge pages "always" or "madvise"; where it does not, the memory works the
// same). A smaller one comes from the heap as usual.
//
// What it pays, measured with bench/bench_orders: `ped06300 write-orders` on
// the full-size databases, as whole processes in turns with the other build,
// 3 s apart, the median of the turns' ratios in each sitting of 15 turns, on
// a shared virtual machine:
//   - everything in small pages: 2.08 to 2.37 times as long as in huge
//     pages (three sittings);
//   - the database files alone in small pages: 1.59 and 1.85 times as long
//     (two sittings);
//   - the table words alone in small pages: 1.25 and 1.32 times as long
//     (two sittings).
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
