/*
 * Checks calendar dates and renders a Date through a short-date pattern. formatDate walks the
 * pattern in runs of one repeated character, and hands each run it recognises to appendNumber,
 * which writes the number zero-padded.
 */
#include "date_time.h"

#include <charconv>
#include <cstddef>

namespace ped {

bool isValidDate(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    // The Gregorian leap rule: 2024 and 2000 are leap years and 1900 is not, so 29 February 1900
    // fails.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

// `value` in decimal, zero-padded to `digits` after any minus sign, as
// printf's "%0*d" gives it.
static void appendNumber(std::string &out, int value, int digits)
{
    char buf[16];
    // Only the magnitude is converted, as long long, so the sign can go in front of the padding:
    // -5 at 3 digits becomes "-05", and the sign takes one of the digits.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value < 0 ? -static_cast<long long>(value) : value);
    (void)ec; // an int always fits
    const std::ptrdiff_t width = end - buf;
    if (value < 0) {
        out += '-';
        --digits;
    }
    if (width < digits)
        out.append(std::size_t(digits - width), '0');
    out.append(buf, end);
}

std::string formatDate(const Date &date, std::string_view pattern)
{
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t run = 1;
        // A run takes in every following copy of the character. "yyy" is one run of 3, matches no
        // case and is copied as it stands; so is "ddd".
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == 'd' && run <= 2) {
            appendNumber(out, date.day, static_cast<int>(run));
        } else if (c == 'M' && run <= 2) {
            appendNumber(out, date.month, static_cast<int>(run));
        } else if (c == 'y' && run == 4) {
            appendNumber(out, date.year, 4);
        } else if (c == 'y' && run == 2) {
            // A two-digit year: 2025 gives "25", and 2007 gives "07" through the padding.
            appendNumber(out, date.year % 100, 2);
        } else {
            out.append(pattern.substr(i, run));
        }
        i += run;
    }
    return out;
}

} // namespace ped
