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
#include <memory>

namespace ped {

struct LargeBufferFree {
    void operator()(char *p) const noexcept;
};
using LargeBuffer = std::unique_ptr<char, LargeBufferFree>;

// `size` bytes (at least one), not cleared. Throws std::bad_alloc.
LargeBuffer allocateLarge(std::size_t size);

} // namespace ped
