#pragma once
// The shared token of the application server: "Authorization: Bearer TOKEN".
#include <string_view>

namespace ped::appserver {

// True when `authorization` (the header's value, empty when absent) is the
// Bearer scheme with exactly `token`. Compares digests of both in constant
// time, so neither the token's content nor its length shows in the timing.
bool tokenMatches(std::string_view token, std::string_view authorization);

} // namespace ped::appserver
