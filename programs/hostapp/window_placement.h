#pragma once
// Where the host's main window goes on the screen: whole within the
// screen's available area (the desktop's panels left out), title bar
// included, so that a small or scaled screen (1280 x 800 at 150 %) never
// hides its title bar's buttons. Rectangles are frame rectangles, title bar
// and borders included.
#include <QRect>

namespace ped::hostapp {

// `frame` made to fit `available`: no larger, moved inside.
QRect fitWithin(const QRect &available, QRect frame);

// The first placement, before any was saved: `preferred` centred in
// `available`, made to fit.
QRect firstPlacement(const QRect &available, const QSize &preferred);

} // namespace ped::hostapp
