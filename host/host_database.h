#pragma once
// The host database: opened from the host configuration, with the tables the
// screen and the application server use created on first use.
//
//   PALM            the branch's handhelds (CDPALM, NMPALM, CDFILIAL)
//   HISTORICO_PALM  one row per history entry recorded by the application server
#include "host_config.h"

#include <QSqlDatabase>

namespace ped::host {

// Opens a connection named `connectionName` (Qt SQL connections are per
// name and per thread). Throws ConfigError with the driver's message when the
// database cannot be opened. SQLite files get full synchronous writes, so a
// committed row survives a power cut.
QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName);

// Creates PALM and HISTORICO_PALM when they are missing. Safe to repeat.
void ensureSchema(QSqlDatabase &db);

// Closes and forgets the named connection.
void closeHostDatabase(const QString &connectionName);

} // namespace ped::host
