/*
 * Reads the Palm Desktop folder from the host settings on every call and hands it to the HotSync
 * library as local file-name bytes, or null when the setting is empty.
 */
#include "hotsync_desktop.h"

#include "host/host_config.h"
#include "host/host_context.h"
#include "hotsync/install_aide.h"

#include <QFile>

void tellHotSyncWhereThePalmDesktopIs()
{
    using namespace ped::host;
    const QString desktop =
        readSettingsFolder(hostConfig(), QLatin1String(kPalmDesktopKey), QLatin1String(kPalmDesktopPathValue));
    PltSetDesktopFolder(desktop.isEmpty() ? nullptr : QFile::encodeName(desktop).constData());
}
