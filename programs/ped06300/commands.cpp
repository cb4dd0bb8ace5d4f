#include "commands.h"

namespace ped::cli {

// Each subcommand's entry and help text live in its own cmd_*.cpp.
// (Add a line here when a subcommand lands.)

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
    };
    return table;
}

} // namespace ped::cli
