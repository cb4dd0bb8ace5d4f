#pragma once
// Windows-1252, the code page of the handheld's texts and of the HotSync
// user names. The screen holds texts as Unicode; whatever it compares with
// a HotSync name or puts into a file name must first become these bytes.
// Latin-1 is not a stand-in: it differs in 0x80..0x9F ("€", "Š", "“", ...).
#include <QStringView>

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ped {

// `text` as Windows-1252 bytes; nothing when a character has no place in
// the code page: such a text can never equal a name that came from the
// handheld, and a stand-in byte might. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are reached from the control
// characters of the same number, as Windows itself maps them, so each of
// the 256 bytes stands for exactly one character.
std::optional<std::string> toCp1252(QStringView text);

// The text Windows-1252 `bytes` stand for: every byte has exactly one.
QString fromCp1252(std::string_view bytes);

} // namespace ped
