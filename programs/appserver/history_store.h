#pragma once
// HISTORICO_PALM as the application server writes and lists it.
//
// The server calls record() from many worker threads at once. Qt SQL
// connections belong to the thread that opened them, so each thread gets its
// own connection on first use (closed when the thread ends). SQLite takes one
// writer at a time, so its writes are serialised here instead of failing on
// a busy database; PostgreSQL writes run side by side.
#include "host/host_config.h"

#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

namespace ped::appserver {

// One history entry: the six arguments of "GravaHistorico", in call order,
// named after their columns as the desktop's entry is (import/import_run.h),
// and the call's idempotency key.
struct HistoryEntry {
    QString branch;         // CDFILIAL
    QString palmCode;       // CDPALM
    QString message;        // DSMENSAGEM
    QString dateTime;       // DTHISTORICO, "yyyy-MM-ddTHH:mm:ss" local time
    QString idParam1;       // IDPARAM1
    QString idParam2;       // IDPARAM2
    QString idempotencyKey; // CDIDEMPOTENCIA; empty: none
};

// How long the server waits for its database, at most, in any one call:
// well below the desktop's 10 s for the whole answer, so a busy database
// ends in a refusal the desktop hears.
inline constexpr int kDatabaseWaitMs = 3000;

struct RecordOutcome {
    bool ok = false;
    qint64 entry = 0;  // NRHISTORICO of the new row when ok
    QString message;   // why nothing was recorded, when not ok
    // Not ok because the key is another handheld's: a row of another branch
    // or handheld has it. The caller sent a wrong key, which no retry mends.
    bool keyOfAnotherHandheld = false;
};

struct HistoryRow {
    qint64 entry = 0;
    HistoryEntry values;
    QString recordedAt; // DTGRAVACAO: the server's clock when the row was committed
};

class HistoryStore {
public:
    // Opens the database on the calling thread and creates the tables when
    // missing, so a server that cannot reach its database does not start.
    // Throws host::ConfigError.
    explicit HistoryStore(const host::HostConfig &config);
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Inserts one row and returns only after the database committed it.
    // With an idempotency key that a committed row of the same branch and
    // handheld already has, inserts nothing and gives that row's number, as
    // the first call got it; when that row is another branch's or
    // handheld's, inserts nothing and says so (keyOfAnotherHandheld). The
    // unique index decides between calls that cross, on one server or
    // several, so the row that holds the key is always the one compared. A
    // database that refuses the write (or cannot be reached) gives ok false
    // with the database's own words for the failed statement. Safe from any
    // thread.
    RecordOutcome record(const HistoryEntry &entry);

    // The newest `limit` rows, oldest first. Calling thread's connection.
    // Throws host::ConfigError when the database cannot be read.
    QList<HistoryRow> latest(int limit);

    bool isSqlite() const { return m_sqlite; }

private:
    QString threadConnectionName() const;

    host::HostConfig m_config;
    bool m_sqlite = true;
    QString m_prefix; // unique per store, so two stores never share a connection
    std::mutex m_sqliteWriter;
};

} // namespace ped::appserver
