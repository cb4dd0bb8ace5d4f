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
//
// `waitMs` bounds every wait for the database: connecting, and a statement
// kept waiting by another writer or a lock. The application server passes
// far less than the desktop waits for its answer, so that a busy database
// ends in a refusal the desktop hears, not in an entry committed after the
// desktop gave up.
QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName, int waitMs = 10000);

// Creates PALM and HISTORICO_PALM (history_table.h) when they are missing,
// and brings an older HISTORICO_PALM up to date, its rows kept. Safe to
// repeat, also from two programs at once.
void ensureSchema(QSqlDatabase &db);

// The CREATE TABLE of HISTORICO_PALM for a Qt SQL driver ("QSQLITE",
// "QPSQL").
QString historyTableStatement(const QString &driver);

// Closes and forgets the named connection.
void closeHostDatabase(const QString &connectionName);

} // namespace ped::host
