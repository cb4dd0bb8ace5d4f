#pragma once
// The host's busy indicator: a small modal-less panel over the main window
// while the screen waits on a synchronous call (connecting to the
// application server, recording the history entry).
#include <QString>

class QWidget;

namespace ped::host {

enum TShowAvi { saConnecting = 0, saRecording = 1 };

// The caption shown for a kind ("Conectando ao servidor de aplicação...").
QString showAviText(int kind);

// Shows the indicator over `mainWindow` (the host's main window when null)
// and paints it at once, before the caller blocks. User input is not
// processed meanwhile. A second call replaces the first.
void ActiveShowAvi(QWidget *mainWindow, int kind);
// Hides it; does nothing when none shows.
void DeactiveShowAvi();

// The indicator on show, or null.
QWidget *busyIndicator();

} // namespace ped::host
