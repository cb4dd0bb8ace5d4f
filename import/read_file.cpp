#include "read_file.h"

#include "huge_pages.h"

#include "common/os_error_text.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

std::string systemText(int error) { return osErrorText(error); }

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void FileBytes::Free::operator()(char *p) const noexcept { freeHugePages(p); }

std::unique_ptr<char, FileBytes::Free> FileBytes::allocate(std::size_t size)
{
    return std::unique_ptr<char, Free>(static_cast<char *>(allocateHugePages(size)));
}

FileBytes FileBytes::copyOf(std::string_view bytes)
{
    FileBytes out;
    out.m_data = allocate(bytes.size());
    if (!bytes.empty())
        std::memcpy(out.m_data.get(), bytes.data(), bytes.size());
    out.m_size = bytes.size();
    return out;
}

std::optional<FileBytes> readFileBytes(const std::filesystem::path &path, std::string &error, std::size_t limit,
                                       const std::function<void()> &afterOpening)
{
    Descriptor file;
    // Non-blocking, so that opening a pipe of that name does not wait for a
    // writer; a regular file reads the same either way.
    do {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        error = "não foi possível ler o arquivo: " + systemText(errno);
        return std::nullopt;
    }
    // A folder, a pipe or a device would fail or block the read.
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "não foi possível ler o arquivo: não é um arquivo comum";
        return std::nullopt;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size > limit) {
        error = "arquivo de " + std::to_string(size) + " bytes, maior que o limite de "
            + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    if (afterOpening)
        afterOpening();

    FileBytes bytes;
    bytes.m_data = FileBytes::allocate(size); // not cleared: the read fills every byte
    const std::string changed = "o arquivo mudou de tamanho durante a leitura (tinha " + std::to_string(size)
        + " bytes ao ser aberto)";
    std::size_t at = 0;
    while (at < size) {
        const ssize_t got = ::read(file.fd, bytes.m_data.get() + at, size - at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "não foi possível ler o arquivo: " + systemText(errno);
            return std::nullopt;
        }
        if (got == 0) {
            error = changed; // shorter than when it was opened
            return std::nullopt;
        }
        at += static_cast<std::size_t>(got);
    }
    // One byte more than the size seen at opening means it grew.
    char more;
    ssize_t extra;
    do {
        extra = ::read(file.fd, &more, 1);
    } while (extra < 0 && errno == EINTR);
    if (extra != 0) {
        error = extra > 0 ? changed : "não foi possível ler o arquivo: " + systemText(errno);
        return std::nullopt;
    }
    bytes.m_size = size;
    return bytes;
}

std::optional<std::string> readWholeFile(const std::filesystem::path &path, std::string &error)
{
    auto bytes = readFileBytes(path, error);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->view());
}

} // namespace ped
