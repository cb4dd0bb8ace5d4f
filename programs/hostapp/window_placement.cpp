/*
 * Clamps and centres frame rectangles inside the available area, size first, then position.
 */
#include "window_placement.h"

#include <algorithm>

namespace ped::hostapp {

QRect fitWithin(const QRect &available, QRect frame)
{
    frame.setWidth(std::min(frame.width(), available.width()));
    frame.setHeight(std::min(frame.height(), available.height()));
    // The size is clamped above, so these moves can always bring the frame inside. For example,
    // width 1024 at left 400 in an area from 0 to 1279 has right 1423, and moveRight(1279) leaves
    // left at 256.
    if (frame.right() > available.right())
        frame.moveRight(available.right());
    if (frame.bottom() > available.bottom())
        frame.moveBottom(available.bottom());
    if (frame.left() < available.left())
        frame.moveLeft(available.left());
    if (frame.top() < available.top())
        frame.moveTop(available.top());
    return frame;
}

QRect firstPlacement(const QRect &available, const QSize &preferred)
{
    QRect frame(QPoint(), preferred);
    frame.moveCenter(available.center());
    return fitWithin(available, frame);
}

} // namespace ped::hostapp
