#pragma once
// The screen's two button pictures, drawn in code: each is a 32 x 16 strip
// of two 16 x 16 images, the normal look and the disabled (grey) look, as
// the host's buttons take them.
#include <QPixmap>

// The import button: a document going down into a tray.
QPixmap importButtonPicture();
// The lookup button: a magnifying glass.
QPixmap lookupButtonPicture();
