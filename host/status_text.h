#pragma once
// A line in the host's status bar where a screen says what its last
// operation did (how many orders went into which file), shown until the
// screen says something else. The catalogue's messages stay as they are;
// this line only keeps their outcome in sight.
#include <QString>

namespace ped::host {

// Shows `text` in the status bar of the host's main window; an empty text
// clears it. Does nothing without a main window (the command line) or when
// the main window has no status bar.
void ShowStatusText(const QString &text);

// The text shown now; empty when none.
QString StatusText();

} // namespace ped::host
