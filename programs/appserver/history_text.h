#pragma once
// What a text argument of the history may hold. Whatever is recorded is
// later listed in a terminal, shown on a screen and read back by other
// programs, so it must be plain, well-formed Unicode:
//   - no lone surrogate (a "\ud800" escape in the JSON): it cannot be
//     stored as UTF-8 and would come back changed;
//   - no control character (tab, line end, NUL, ESC, DEL, C1 controls, line
//     and paragraph separators): a value could pass for several cells or
//     rows, or drive the terminal that lists it;
//   - no bidirectional control: the marks (U+200E, U+200F, U+061C) and the
//     embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
//     U+2069) reorder what follows on the screen, so a row could read
//     differently from what it holds;
//   - no invisible character: U+FEFF (a byte order mark inside the text) and
//     the tag characters (U+E0000 to U+E007F) show as nothing, so a value
//     could hold text nobody sees and differ from one that looks the same.
// Widths count characters (code points), as PostgreSQL's VARCHAR does, so an
// emoji or any character outside the basic plane counts once.
#include <QString>
#include <QStringView>

namespace ped::appserver {

// The kinds of character above, each on its own (the refusals name them
// apart).
bool isControlCharacter(char32_t c);
bool isBidiControl(char32_t c);
bool isInvisibleCharacter(char32_t c);

// Why `text` cannot be recorded in a column of `maxCharacters`, as the end of
// a Portuguese sentence ("tem caractere de controle U+0009"); empty when it can.
QString historyTextFault(QStringView text, qsizetype maxCharacters);

// How the log's lines and the history's listing show a text that may hold
// any of the above (an older row, what a client sent): every such
// character, and a lone surrogate, written as \uXXXX (\UXXXXXXXX past the
// basic plane), so no line or cell can pass for another, reorder what
// follows or hide what it holds. A listing's cell also writes a backslash as
// "\\" and tab, line feed and carriage return as \t, \n and \r, so a cell
// reads back unambiguously.
enum class Shown { InLine, InCell };
QString shownText(QStringView text, Shown where);

} // namespace ped::appserver
