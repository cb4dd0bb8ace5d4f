#pragma once
// Letter-case rules of the Palm Desktop's world: only the letters a to z have
// an upper case here. Accented letters and every other byte stay as they are,
// so "ã" and "Ã" are different while "palm" and "PALM" are the same.
#include <string>
#include <string_view>

namespace ped {

// Turns a..z into A..Z and leaves every other byte alone.
std::string upperAZ(std::string_view text);

// True when both texts are equal once a..z are turned into A..Z.
bool equalsIgnoringCaseAZ(std::string_view a, std::string_view b);

} // namespace ped
