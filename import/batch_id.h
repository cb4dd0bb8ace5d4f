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
// handheld. The handheld database reader takes each file's hash over the
// bytes it has just read (TPDBDataSet::ContentHash), about 3 ms for a full
// handheld, so the identity costs no second reading of the files.
#include <cstdint>
#include <string>
#include <string_view>

namespace ped {

// One file's bytes, hashed, and how many there were.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t size = 0;
    bool operator==(const ContentHash &) const = default;
};

ContentHash hashOf(std::string_view bytes);

// 32 lowercase hexadecimal digits for the order database's bytes and then
// the item database's (each with its length, so that no two pairs of files
// run together alike).
std::string batchIdOf(const ContentHash &orders, const ContentHash &items);

// The history call's idempotency key: the batch and the handheld it came
// from (branch and code), 32 lowercase hexadecimal digits. Two handhelds
// can hand over byte-identical databases (both empty, or restored from one
// image); each import is still recorded once, and once only.
std::string historyKeyOf(const std::string &batch, const std::string &branch, const std::string &palmCode);

} // namespace ped
