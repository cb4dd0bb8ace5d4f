#include "batch_id.h"

#include "common/os_error_text.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ped {

namespace {

struct FreeState {
    void operator()(XXH3_state_t *state) const noexcept { XXH3_freeState(state); }
};

[[noreturn]] void fail(const std::filesystem::path &file, int error)
{
    throw BatchIdError("não foi possível ler \"" + file.string() + "\" para identificar os pedidos: "
                       + osErrorText(error));
}

// Feeds the file's length and then its bytes, read in plain read() calls.
void hashFile(XXH3_state_t *state, const std::filesystem::path &file, std::vector<char> &buffer)
{
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail(file, errno);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(file, errno);
    const std::uint64_t length = std::uint64_t(st.st_size);
    unsigned char prefix[8];
    for (int i = 0; i < 8; ++i)
        prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    XXH3_128bits_update(state, prefix, sizeof prefix);

    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(file, errno);
        if (got == 0)
            break;
        XXH3_128bits_update(state, buffer.data(), std::size_t(got));
        total += std::uint64_t(got);
    }
    // The length in front must be the length hashed: a file that grew or
    // shrank while read is not the batch that was copied.
    if (total != length)
        fail(file, EIO);
}

} // namespace

std::string batchIdOf(const std::filesystem::path &orders, const std::filesystem::path &items)
{
    std::unique_ptr<XXH3_state_t, FreeState> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        throw BatchIdError("não foi possível preparar a identificação dos pedidos");
    std::vector<char> buffer(std::size_t(1) << 20);
    hashFile(state.get(), orders, buffer);
    hashFile(state.get(), items, buffer);

    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : canonical.digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

} // namespace ped
