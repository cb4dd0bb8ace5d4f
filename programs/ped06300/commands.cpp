#include "commands.h"

namespace ped::cli {

// Each subcommand's entry and help text live in its own cmd_*.cpp.
extern const Command hotsyncUsersCommand; // cmd_hotsync_users.cpp

extern const Command kBuildCommand; // cmd_build.cpp
extern const Command kDumpCommand;  // cmd_dump.cpp
extern const Command kWriteOrdersCommand; // cmd_write_orders.cpp
extern const Command kDemoCommand;        // cmd_demo.cpp
extern const Command kPalmsCommand;       // cmd_palms.cpp
extern const Command kImportCommand;      // import_module.cpp (its run: cmd_import.cpp)
extern const Command kReportCommand;      // cmd_report.cpp

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        hotsyncUsersCommand,
        kBuildCommand,
        kDumpCommand,
        kWriteOrdersCommand,
        kPalmsCommand,
        kDemoCommand,
        kImportCommand,
        kReportCommand,
    };
    return table;
}

} // namespace ped::cli
