#pragma once
// The identity of a HotSync batch: the two databases one import copies,
// known by a hash of their bytes. The same databases imported again give
// the same identity, whatever their files are called or wherever they lie;
// a single byte changed gives another. The journal of the day's files and
// the history call (as its idempotency key) both carry it.
//
// XXH3's 128-bit hash (libxxhash): not a cryptographic hash, and needs not
// be one: it tells a retry of the same batch from a new one, and nobody
// gains from forging a collision between two HotSyncs of their own
// handheld. It costs about a millisecond for a full handheld's databases
// already in the page cache.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ped {

class BatchIdError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 32 lowercase hexadecimal digits over the bytes of `orders` then `items`
// (each preceded by its length, so that no two pairs of files run
// together alike). Throws BatchIdError, naming the file, when either cannot
// be read whole.
std::string batchIdOf(const std::filesystem::path &orders, const std::filesystem::path &items);

} // namespace ped
