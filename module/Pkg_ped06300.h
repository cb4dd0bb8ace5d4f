#pragma once
// Pkg_ped06300: the loadable module of the screen "Importação de Dados -
// PALM" (libPkg_ped06300.so). The host finds its entry by the plain name
// "IniProc", and the day's account window's by "ContaDiaProc"; CriaTela,
// the screen class and the module's state are visible to whoever links the
// module (tests, the headless import).
#include "screen/Cli_ped06300.h"
#include "screen/day_account_window.h"

extern "C" {
// Opens the screen, or brings back the one that is open. A failure is
// shown to the user here: nothing may cross the C boundary into the host.
void IniProc();
// Opens the day's account window, or brings back the open one read afresh;
// failures are shown here as well.
void ContaDiaProc();
}
