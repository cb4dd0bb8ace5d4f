#include "Pkg_ped06300.h"

#include "host/event_guard.h"

extern "C" void IniProc()
{
    // An exception must not leave a C function (the host may be anything
    // that can call one): the host's event guard shows it and stops it here.
    ped::host::guarded([] { CriaTela(); });
}

extern "C" void ContaDiaProc()
{
    ped::host::guarded([] { CriaContaDia(); });
}
