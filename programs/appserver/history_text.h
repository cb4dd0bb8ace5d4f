#pragma once
// What a text argument of the history may hold. Whatever is recorded is
// later listed in a terminal, shown on a screen and read back by other
// programs, so it must be plain, well-formed Unicode:
//   - no lone surrogate (a "\ud800" escape in the JSON): it cannot be
//     stored as UTF-8 and would come back changed;
//   - no control character (tab, line end, NUL, ESC, DEL, C1 controls, line
//     and paragraph separators): a value could pass for several cells or
//     rows, or drive the terminal that lists it;
//   - no bidirectional embedding, override or isolate (U+202A to U+202E,
//     U+2066 to U+2069): they reorder what follows on the screen, so a row
//     could read differently from what it holds.
// Widths count characters (code points), as PostgreSQL's VARCHAR does, so an
// emoji or any character outside the basic plane counts once.
#include <QString>
#include <QStringView>

namespace ped::appserver {

// The two kinds of character above, each on its own (the refusals name
// them apart); the log and the history's listing escape both, so no line or
// cell of theirs can pass for another nor reorder what follows.
bool isControlCharacter(char32_t c);
bool isBidiControl(char32_t c);

// Why `text` cannot be recorded in a column of `maxCharacters`, as the end of
// a Portuguese sentence ("tem caractere de controle U+0009"); empty when it can.
QString historyTextFault(QStringView text, qsizetype maxCharacters);

} // namespace ped::appserver
