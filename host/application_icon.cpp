#include "application_icon.h"

namespace ped::host {

QIcon applicationIcon()
{
    // Drawn at each size rather than scaled from one, so the small ones
    // stay sharp in title bars and task lists.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/ped06300/icons/ped06300-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace ped::host
