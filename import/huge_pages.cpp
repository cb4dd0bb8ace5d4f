#include "huge_pages.h"

#include <cstdlib>

#include <sys/mman.h>

namespace ped {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
} // namespace

void *allocateHugePages(std::size_t bytes)
{
    if (bytes < kHugePage) {
        void *p = std::malloc(bytes == 0 ? 1 : bytes);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    // Whole huge pages, aligned to one, so that the kernel can back them
    // with huge pages when it is told to.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the memory works the same
#endif
    return p;
}

void freeHugePages(void *memory) noexcept { std::free(memory); }

} // namespace ped
