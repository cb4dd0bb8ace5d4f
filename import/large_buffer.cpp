#include "large_buffer.h"

#include <cstdlib>
#include <new>
#include <system_error>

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

BackgroundTakeIn::BackgroundTakeIn(std::vector<std::pair<char *, std::size_t>> regions)
{
#ifdef MADV_POPULATE_WRITE
    try {
        thread_ = std::thread([this, regions = std::move(regions)] {
            for (auto r = regions.rbegin(); r != regions.rend(); ++r)
                for (std::size_t end = r->second; end > 0 && !stop_.load(std::memory_order_relaxed);) {
                    const std::size_t begin = end > kHugePage ? (end - 1) / kHugePage * kHugePage : 0;
                    if (::madvise(r->first + begin, end - begin, MADV_POPULATE_WRITE) != 0)
                        return;
                    end = begin;
                }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the owner takes the pages in as it fills them.
    }
#else
    (void)regions;
#endif
}

BackgroundTakeIn::~BackgroundTakeIn()
{
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
}

} // namespace ped
