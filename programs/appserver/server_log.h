#pragma once
// The server's lines on standard error. Under systemd, standard error is the
// journal, and a line that starts with "<N>" (sd-daemon.h's priorities) is
// logged at that level: "<3>" for what stops the server, "<4>" for a call
// or a reload it refused, "<6>" for the rest. The prefix is written only
// when standard error really is the journal (JOURNAL_STREAM names it), so a
// terminal, a script or a test reads the same lines without it.
#include <QString>

namespace ped::appserver {

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// Writes "ped06300-server: TEXT" as one line. Control, direction and
// invisible characters in TEXT (it may quote what a client sent) are written
// as escapes (history_text.h), so a client can neither split the line nor
// forge another.
void logLine(LogPriority priority, const QString &text);

// Whether standard error is the journal's stream.
bool stderrIsJournal();

} // namespace ped::appserver
