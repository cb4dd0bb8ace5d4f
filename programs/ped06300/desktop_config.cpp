/*
 * Loads the host configuration from the named folder, or from the folder findConfigFolder picks
 * along the search path when the name is empty, and writes each of its warnings to standard error
 * under the caller's prefix.
 */
#include "desktop_config.h"

#include <QFile>

#include <cstdio>

namespace ped::cli {

host::HostConfig loadDesktopConfig(const std::string &folder, const char *prefix)
{
    const host::HostConfig config = host::HostConfig::load(
        folder.empty() ? host::findConfigFolder(host::configSearchPath())
                       : QFile::decodeName(QByteArray::fromStdString(folder)));
    for (const QString &warning : config.warnings)
        std::fprintf(stderr, "%s: aviso: %s\n", prefix, qUtf8Printable(warning));
    return config;
}

} // namespace ped::cli
