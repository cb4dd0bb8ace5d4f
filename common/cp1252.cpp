/*
 * Converts between UTF-8 and Windows-1252. UTF-8 is decoded to code points, and each code point is
 * mapped to one byte; going back, each byte is widened to a code point and encoded. Bytes below
 * 0x80 and from 0xA0 to 0xFF equal their code points, and only 0x80..0x9F go through the table.
 */
#include "cp1252.h"

#include <cstdint>

namespace ped {

namespace {

// Code points of 0x80..0x9F; the undefined bytes map to themselves.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Searches the 32 table entries in order. For example, U+20AC is entry 0 and so gives byte 0x80.
std::optional<unsigned char> byteFor(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

void appendUtf8(std::string &out, char32_t cp)
{
    // Three bytes suffice here, since every code point passed in is a byte value or a table entry,
    // all below 0x10000.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::optional<std::string> utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= utf8.size())
            return std::nullopt; // cut off in the middle of a character
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits. For 0xE2 0x82 0xAC, cp goes 0x2, then 0x82,
            // then 0x20AC, which becomes byte 0x80.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms would let two spellings stand for one name.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000))
            return std::nullopt;
        const auto byte = byteFor(cp);
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += 1 + extra;
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // Each byte becomes at most three UTF-8 bytes, so twice the size is only a starting reserve.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

} // namespace ped
