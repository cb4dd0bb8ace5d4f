#pragma once
// The host's workspace: the MDI area of its main window, where the screens
// and the other windows of the modules open as sub-windows.
class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace ped::host {

// The main window's MDI area; null without a main window or without one.
QMdiArea *workspace();

// Puts `window` (which has no parent) into the workspace as a sub-window
// that takes its title and icon, is deleted when closed, and closes with
// Ctrl+F4 or Ctrl+W as well as with the desktop's own key. Null, and
// `window` left as it is, when there is no workspace.
QMdiSubWindow *addToWorkspace(QWidget *window);

} // namespace ped::host
