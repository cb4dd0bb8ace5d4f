#pragma once
// How the host reaches a screen module: a shared library loaded at run time
// by file name, whose plain C entry "IniProc" opens (or brings back) its
// screen; a module with more windows has an entry for each.
#include <QString>

namespace ped::hostapp {

// The import screen's module file.
inline constexpr const char *kPalmImportModule = "libPkg_ped06300.so";

// `fileName` in `folder`. When `folder` is empty (host.ini names none):
// beside the host executable, where the build tree has it; failing that,
// in the private library folder of an installed host, reached from the
// executable's folder, so an installed tree works wherever it lies.
QString modulePath(const QString &folder, const QString &fileName);

// The import module's entry that opens the day's account window.
inline constexpr const char *kDayAccountEntry = "ContaDiaProc";

// Loads the module (once; it stays loaded, since its screen may outlive
// the call) and calls its entry `entry` (IniProc unless another is named).
// Throws HostError with a clear text when the file cannot be loaded or has
// no such entry; a failure of the entry itself passes on unchanged.
void runModuleEntry(const QString &path, const char *entry = "IniProc");

} // namespace ped::hostapp
