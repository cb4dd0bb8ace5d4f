// A stand-in screen module for the host's loader tests: its IniProc speaks
// through the host library's presenter and asks the HotSync stand-in for
// its users, which shows that the module sees the host's one presenter and
// the Palm Desktop folder that the host set.
#include "host/host_context.h"
#include "hotsync/install_aide.h"

extern "C" void IniProc()
{
    ped::host::presenter().information(QStringLiteral("IniProc do módulo de teste; usuários do HotSync: %1")
                                           .arg(PltGetUserCount()));
}
