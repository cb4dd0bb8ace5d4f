#pragma once
// The desktop's configuration for a command that reads it (`import`,
// `palms`): the folder --config names, or else the one the host itself
// would use (host/host_config.h, configSearchPath).
#include "host/host_config.h"

#include <string>

namespace ped::cli {

// `folder` is the option's value as the file system names it (bytes), empty
// when none was given. Throws host::ConfigError naming the file. What the
// configuration has to say (a token any account may read) is written to
// standard error, a line each: "PREFIX: aviso: ...".
host::HostConfig loadDesktopConfig(const std::string &folder, const char *prefix);

} // namespace ped::cli
