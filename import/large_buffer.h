#pragma once
// Memory for the data path's large buffers: a handheld's databases, the
// tables' rows and the order file's item lines.
//
// On the virtual machines the back office runs on, every fresh 4 KiB page
// costs a fault that is dear, and a full handheld needs tens of megabytes
// of fresh memory (some 13,000 small pages for the orders alone). A buffer
// of a megabyte or more therefore takes whole 2 MiB pages where the system
// grants them (it may not; the memory works the same), and a smaller one
// comes from the heap as usual.
#include <cstddef>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace ped {

struct LargeBufferFree {
    void operator()(char *p) const noexcept;
};
using LargeBuffer = std::unique_ptr<char, LargeBufferFree>;

// `size` bytes (at least one), not cleared. Throws std::bad_alloc.
LargeBuffer allocateLarge(std::size_t size);

// Has the kernel take in the pages of the given memory on a thread of its
// own, the last page first, while its owner fills the memory from the
// front: on the virtual machines the back office runs on, a fresh page
// costs more to take in than to fill, and a second processor is often
// idle meanwhile. Stops, and is waited for, when destroyed; does nothing
// where the system cannot take pages in ahead.
class BackgroundTakeIn {
public:
    explicit BackgroundTakeIn(std::vector<std::pair<char *, std::size_t>> regions);
    ~BackgroundTakeIn();
    BackgroundTakeIn(const BackgroundTakeIn &) = delete;
    BackgroundTakeIn &operator=(const BackgroundTakeIn &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace ped
