// A stand-in screen module for the host's loader tests: its IniProc speaks
// through the host library's presenter, which shows that the module and
// the host share one host library (one presenter) per process.
#include "host/host_context.h"

extern "C" void IniProc()
{
    ped::host::presenter().information(QStringLiteral("IniProc do módulo de teste"));
}
