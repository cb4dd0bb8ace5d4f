/*
 * Folds only the bytes a to z to upper case, one byte at a time, and compares texts through that
 * folding.
 */
#include "ascii_case.h"

namespace ped {

static char upperAZ(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperAZ(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = upperAZ(c);
    return out;
}

bool equalsIgnoringCaseAZ(std::string_view a, std::string_view b)
{
    // Folding never changes a text's length, so texts of different sizes can never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAZ(a[i]) != upperAZ(b[i]))
            return false;
    return true;
}

} // namespace ped
