// A stand-in screen module for the host's loader tests: its IniProc speaks
// through the host library's presenter and, as a screen does at its
// opening, hands the Palm Desktop folder of the host's configuration to the
// HotSync stand-in and asks for its users. That shows the module sees the
// host's one presenter and the configuration the host loaded.
#include "host/host_config.h"
#include "host/host_context.h"
#include "hotsync/install_aide.h"

#include <QFile>

extern "C" void IniProc()
{
    using namespace ped::host;
    const QString desktop =
        readSettingsValue(hostConfig(), QLatin1String(kPalmDesktopKey), QLatin1String(kPalmDesktopPathValue));
    PltSetDesktopFolder(QFile::encodeName(desktop).constData());
    presenter().information(QStringLiteral("IniProc do módulo de teste; usuários do HotSync: %1").arg(PltGetUserCount()));
}
