/*
 * Converts text between Unicode and Windows-1252 bytes, using one table for the bytes 0x80 to 0x9F
 * in both directions; toCp1252 fails as a whole on any character without a byte, while fromCp1252
 * maps every byte.
 */
#include "cp1252.h"

#include <QList>
#include <QString>

namespace ped {

namespace {

// Code points of 0x80..0x9F; the undefined bytes stand for themselves.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<unsigned char> byteFor(char32_t cp)
{
    // Bytes below 0x80 and from 0xA0 up equal their code points; for example, U+00E7 becomes byte
    // 0xE7.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    // Any other code point is searched for in the table, and its index i gives byte 0x80 + i.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

} // namespace

std::optional<std::string> toCp1252(QStringView text)
{
    std::string out;
    // Each code point yields one byte, so the UTF-16 length is an upper bound for the output.
    out.reserve(static_cast<std::size_t>(text.size()));
    // A lone surrogate comes out of toUcs4() as U+FFFD, which has no byte.
    for (const char32_t cp : text.toUcs4()) {
        const auto byte = byteFor(cp);
        // One character without a byte drops the whole result instead of leaving a gap.
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

QString fromCp1252(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const unsigned char byte : bytes) {
        // Only 0x80..0x9F go through the table; for example, byte 0x41 becomes U+0041 directly.
        const char32_t cp = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t(byte);
        out += QChar(char16_t(cp));
    }
    return out;
}

} // namespace ped
