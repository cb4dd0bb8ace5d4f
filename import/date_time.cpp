#include "date_time.h"

#include <cstddef>
#include <cstdio>

namespace ped {

bool isValidDate(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

// `value` in decimal, zero-padded to `digits`, as printf's "%0*d" gives it.
// The order file formats a date on every order line, so the common case (a
// value that is not negative) is done by hand rather than through printf.
static void appendNumber(std::string &out, int value, int digits)
{
    if (value < 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digits, value);
        out += buf;
        return;
    }
    char buf[16];
    char *end = buf + sizeof buf;
    char *p = end;
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const std::ptrdiff_t width = end - p;
    if (width < digits)
        out.append(std::size_t(digits - width), '0');
    out.append(p, end);
}

std::string formatDate(const Date &date, std::string_view pattern)
{
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == 'd' && run <= 2) {
            appendNumber(out, date.day, static_cast<int>(run));
        } else if (c == 'M' && run <= 2) {
            appendNumber(out, date.month, static_cast<int>(run));
        } else if (c == 'y' && run == 4) {
            appendNumber(out, date.year, 4);
        } else if (c == 'y' && run == 2) {
            appendNumber(out, date.year % 100, 2);
        } else {
            out.append(pattern.substr(i, run));
        }
        i += run;
    }
    return out;
}

} // namespace ped
