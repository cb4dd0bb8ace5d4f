#pragma once
// Calendar values carried from the handheld to the order file. Plain
// structs: the data path has no Qt.
#include <compare>
#include <string>

namespace ped {

struct Date {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    auto operator<=>(const Date &) const = default;
};

struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    auto operator<=>(const DateTime &) const = default;
};

// True for a real day of the proleptic Gregorian calendar (no 30 February).
bool isValidDate(int year, int month, int day);

// Formats a date with a short-date pattern of the kind a locale gives:
// d, dd, M, MM, yy, yyyy; every other character is copied. "dd/MM/yyyy"
// gives "15/12/2025".
std::string formatDate(const Date &date, std::string_view pattern);

} // namespace ped
