#pragma once
// The host database: opened from the host configuration, with the tables the
// screen and the application server use created on first use.
//
//   PALM            the branch's handhelds (CDPALM, NMPALM, CDFILIAL)
//   HISTORICO_PALM  one row per history entry recorded by the application server
#include "host_config.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace ped::host {

// Opens a connection named `connectionName` (Qt SQL connections are per
// name and per thread). Throws ConfigError, in the words of
// databaseErrorText, when the database cannot be opened or (SQLite) the
// file is not a database. SQLite files get full synchronous writes, so a
// committed row survives a power cut. PostgreSQL's notices (an IF NOT
// EXISTS that skipped) are not asked for: they would only fill the journal.
//
// `waitMs` bounds every wait for the database: connecting, and a statement
// kept waiting by another writer or a lock. The application server passes
// far less than the desktop waits for its answer, so that a busy database
// ends in a refusal the desktop hears, not in an entry committed after the
// desktop gave up.
QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName, int waitMs = 10000);

// Creates PALM and HISTORICO_PALM (history_table.h) when they are missing,
// and brings an older HISTORICO_PALM up to date, its rows kept. Safe to
// repeat, also from several programs at once. On PostgreSQL the catalogue
// is read first and, when nothing is missing, nothing is changed and no
// table is locked, so a report reading the history never holds up a start;
// what is missing is added under an advisory lock that the programs share,
// so servers starting together on one database do not collide. Throws
// ConfigError.
void ensureSchema(QSqlDatabase &db);

// The CREATE TABLE of HISTORICO_PALM for a Qt SQL driver ("QSQLITE",
// "QPSQL").
QString historyTableStatement(const QString &driver);

// Why the database refused, for the person who reads it, as the end of a
// sentence (with its period). SQLite's own texts ("file is not a database",
// "unable to open database file", read-only, disk full, busy, damaged) come
// in Portuguese, naming the file and what to do, and `hostFile` where the
// database is named (when known); anything else as the database gave it (a
// PostgreSQL server speaks the language it was set up with).
QString databaseErrorText(const QSqlError &error, const QSqlDatabase &db, const QString &hostFile = {});

// Closes and forgets the named connection.
void closeHostDatabase(const QString &connectionName);

} // namespace ped::host
