#pragma once
// Windows-1252, the code page of the handheld's texts and of the HotSync
// user names. The screen holds texts as Unicode; whatever it compares with
// a HotSync name or puts into a file name must first become these bytes.
// Latin-1 is not a stand-in: it differs in 0x80..0x9F ("€", "Š", "“", ...).
#include <optional>
#include <string>
#include <string_view>

namespace ped {

// UTF-8 text as Windows-1252 bytes; nothing when a character has no place
// in the code page (or the UTF-8 is malformed): such a text can never equal
// a name that came from the handheld, and a stand-in byte might.
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) come out as the control
// characters of the same number, so every byte survives the round trip.
std::string cp1252ToUtf8(std::string_view bytes);

} // namespace ped
