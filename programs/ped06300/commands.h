#pragma once
// The subcommands of the ped06300 program, one file each (cmd_*.cpp;
// `import` has its entry in import_module.cpp and its run in the module
// built from cmd_import.cpp).
// Each declares its options on a QCommandLineParser; main() parses the
// arguments after the subcommand's name with it (help and refused options
// handled there, exit 2 for the latter) and runs the subcommand, which
// checks the rest and returns the exit code: 2 for bad arguments.
#include "arguments.h"

#include <vector>

namespace ped::cli {

struct Command {
    const char *name;
    const char *summary; // one line for the overview
    void (*declare)(QCommandLineParser &parser);
    int (*run)(const Arguments &args);
    const char *help;    // full text for `ped06300 NAME --help`
    // The command drives a screen: it needs a QApplication (on the
    // offscreen platform unless the caller chose another), which the import
    // module creates (import_module.h).
    bool needsWidgets = false;
};

// The table of subcommands, in the order the overview lists them.
const std::vector<Command> &commands();

} // namespace ped::cli
