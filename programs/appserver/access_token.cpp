/*
 * Checks an Authorization value against the token: both are hashed with SHA-256, and CRYPTO_memcmp
 * compares the digests in time that does not depend on their content.
 */
#include "access_token.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cctype>

namespace ped::appserver {

namespace {

using Digest = unsigned char[SHA256_DIGEST_LENGTH];

void digest(std::string_view text, Digest &out)
{
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), out);
}

} // namespace

bool tokenMatches(std::string_view token, std::string_view authorization)
{
    // The scheme's name is case-insensitive; the token is not.
    constexpr std::string_view scheme = "bearer ";
    // At least one byte must follow the scheme.
    bool bearer = authorization.size() > scheme.size();
    for (std::size_t i = 0; bearer && i < scheme.size(); ++i)
        bearer = std::tolower(static_cast<unsigned char>(authorization[i])) == scheme[i];
    const std::string_view given = bearer ? authorization.substr(scheme.size()) : std::string_view();

    Digest expected, offered;
    digest(token, expected);
    digest(given, offered);
    // The scheme and empty-token tests come after the digests, so every call hashes and compares
    // alike; an empty token never matches.
    return CRYPTO_memcmp(expected, offered, sizeof expected) == 0 && bearer && !token.empty();
}

} // namespace ped::appserver
