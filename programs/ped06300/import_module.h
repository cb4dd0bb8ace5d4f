#pragma once
// `ped06300 import` drives the import screen, and the screen needs Qt's GUI
// libraries; no other command does, and they must start without them. So
// the import's run lives in a module of its own, libped06300_import.so
// (cmd_import.cpp), which ped06300 loads only when `import` is the
// command. The command's options and help stay here, in the program, so
// that the overview and `ped06300 import --help` read the same as for the
// other commands.
#include "commands.h"

#include <QCoreApplication>

#include <memory>

namespace ped::cli {

// The table's entry of `import` (needsWidgets set); its run calls the module.
extern const Command kImportCommand;

// Loads the module and lets it create the process's application (a
// QApplication). Throws std::runtime_error naming the file when the module
// cannot be loaded. `argc` must outlive the application.
std::unique_ptr<QCoreApplication> importApplication(int &argc, char **argv);

} // namespace ped::cli
