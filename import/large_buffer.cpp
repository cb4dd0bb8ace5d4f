#include "large_buffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace ped {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLarge = std::size_t(1) << 20;
} // namespace

void LargeBufferFree::operator()(char *p) const noexcept { std::free(p); }

LargeBuffer allocateLarge(std::size_t size)
{
    if (size <= kLarge) {
        void *p = std::malloc(size == 0 ? 1 : size);
        if (!p)
            throw std::bad_alloc();
        return LargeBuffer(static_cast<char *>(p));
    }
    // Whole huge pages, aligned to one, so that none of them is shared with
    // other memory and each is faulted in once.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return LargeBuffer(static_cast<char *>(p));
}

} // namespace ped
