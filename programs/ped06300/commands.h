#pragma once
// The subcommands of the ped06300 program, one file each (cmd_*.cpp).
// Each takes the arguments after its own name and returns the exit code.
#include <string>
#include <vector>

namespace ped::cli {

using Args = std::vector<std::string>;

struct Command {
    const char *name;
    const char *summary; // one line for the overview
    int (*run)(const Args &args);
    const char *help;    // full text for `ped06300 NAME --help`
    // The command drives a screen: it needs a QApplication (on the
    // offscreen platform unless the caller chose another).
    bool needsWidgets = false;
};

// The table of subcommands, in the order the overview lists them.
const std::vector<Command> &commands();

} // namespace ped::cli
