/*
 * Hashes file bytes with XXH3 at 128 bits and folds such hashes into two identities written as
 * hexadecimal text. hashOf keeps both halves and the byte count; batchIdOf and historyKeyOf each
 * lay their inputs out in one buffer and hash that buffer again, and both pass the result through
 * hexOf.
 */
#include "batch_id.h"

#include <xxhash.h>

#include <array>

namespace ped {

ContentHash hashOf(std::string_view bytes)
{
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return {hash.low64, hash.high64, bytes.size()};
}

namespace {

std::string hexOf(const XXH128_hash_t &hash)
{
    // The canonical form puts the digest in big-endian byte order, so the same hash gives the same
    // digits on any machine.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : canonical.digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

} // namespace

std::string batchIdOf(const ContentHash &orders, const ContentHash &items)
{
    // The two files' hashes and lengths, little-endian, hashed once more.
    std::array<unsigned char, 48> both{};
    std::size_t at = 0;
    // Orders before items, each as size, low, high: 2 files × 3 words × 8 bytes fill all 48 bytes,
    // so swapping the two files gives another identity.
    for (const ContentHash &file : {orders, items})
        for (const std::uint64_t word : {file.size, file.low, file.high})
            for (int i = 0; i < 8; ++i)
                both[at++] = static_cast<unsigned char>(word >> (8 * i));

    return hexOf(XXH3_128bits(both.data(), both.size()));
}

std::string historyKeyOf(const std::string &batch, const std::string &branch, const std::string &palmCode)
{
    // Each part behind its length, so that no two triples run together
    // alike ("01"+"1" against "0"+"11").
    std::string all;
    for (const std::string *part : {&batch, &branch, &palmCode}) {
        const std::uint64_t size = part->size();
        // The length goes in as 8 little-endian bytes: a 3-byte part adds 03 and seven zero bytes.
        for (int i = 0; i < 8; ++i)
            all += static_cast<char>(size >> (8 * i));
        all += *part;
    }
    return hexOf(XXH3_128bits(all.data(), all.size()));
}

} // namespace ped
