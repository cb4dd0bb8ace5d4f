#include "read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ped {

std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error)
{
    // A folder, a pipe or a device would fail or block the read: only a
    // regular file (or a link to one) is read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = ec ? ec.message() : "não é um arquivo comum";
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    // The size only sizes the buffer; the loop reads what is really there,
    // so a file that changes meanwhile is neither over- nor under-read.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec)
        bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, f.get());
        bytes.append(chunk, got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(f.get())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return bytes;
}

namespace {
constexpr std::size_t kLargePage = std::size_t(2) << 20;
}

FileBytes::FileBytes(FileBytes &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

FileBytes &FileBytes::operator=(FileBytes &&other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release()
{
    if (data_ && mapped_)
        ::munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

void FileBytes::allocate(std::size_t capacity)
{
    release();
    if (capacity < kLargePage) {
        // A small file gains nothing from large pages.
        data_ = static_cast<char *>(std::malloc(capacity == 0 ? 1 : capacity));
        if (!data_)
            throw std::bad_alloc();
        return;
    }
    // Rounded up to whole large pages.
    mapped_ = ((capacity == 0 ? 1 : capacity) + kLargePage - 1) / kLargePage * kLargePage;
    void *p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        mapped_ = 0;
        throw std::bad_alloc();
    }
    // Only advice: where large pages are off, the memory works all the same.
    ::madvise(p, mapped_, MADV_HUGEPAGE);
    data_ = static_cast<char *>(p);
}

FileBytes FileBytes::copyOf(std::string_view bytes)
{
    FileBytes out;
    out.allocate(bytes.size());
    std::memcpy(out.data_, bytes.data(), bytes.size());
    out.size_ = bytes.size();
    return out;
}

std::optional<FileBytes> readFileBytes(const std::filesystem::path &path, std::string &error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = ec ? ec.message() : "não é um arquivo comum";
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "não é um arquivo comum";
        return std::nullopt;
    }
    // The size only sizes the buffer. A file that grows meanwhile is read up
    // to the size seen here; one that shrinks is read to its new end.
    FileBytes bytes;
    bytes.allocate(static_cast<std::size_t>(st.st_size));
    const std::size_t want = static_cast<std::size_t>(st.st_size);
    while (bytes.size_ < want) {
        const ssize_t got = ::read(fd, bytes.data_ + bytes.size_, want - bytes.size_);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.size_ += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace ped
