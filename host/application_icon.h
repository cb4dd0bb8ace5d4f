#pragma once
// The application's own icon (host/icons), for the host's main window, its
// screens and its dialogs instead of the toolkit's logo.
#include <QIcon>

namespace ped::host {

// The icon at every size it is drawn at (16, 32, 48, 64, 128, 256 pixels),
// from the host library's resources.
QIcon applicationIcon();

} // namespace ped::host
