#include "history_store.h"

#include "host/host_database.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

namespace ped::appserver {

namespace {

std::atomic<int> storeSerial{0};

// Removes the connections a worker thread opened when that thread ends:
// a Qt SQL connection may only be closed by its own thread.
struct ThreadConnections {
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : names)
            host::closeHostDatabase(name);
    }
};
thread_local ThreadConnections threadConnections;

QString databaseText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

} // namespace

HistoryStore::HistoryStore(const host::HostConfig &config)
    : m_config(config)
    , m_sqlite(config.database.driver == QLatin1String("QSQLITE"))
    , m_prefix(QStringLiteral("ped-historico-%1-").arg(storeSerial.fetch_add(1)))
{
    QSqlDatabase db = host::openHostDatabase(m_config, threadConnectionName(), kDatabaseWaitMs);
    host::ensureSchema(db);
}

HistoryStore::~HistoryStore()
{
    // Worker threads have ended by now and closed their own connections.
    const QString mine = threadConnectionName();
    if (QSqlDatabase::contains(mine))
        host::closeHostDatabase(mine);
    threadConnections.names.removeAll(mine);
}

QString HistoryStore::threadConnectionName() const
{
    return m_prefix + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

RecordOutcome HistoryStore::record(const HistoryEntry &entry)
{
    const QString name = threadConnectionName();
    std::unique_lock<std::mutex> writer(m_sqliteWriter, std::defer_lock);
    if (m_sqlite)
        writer.lock();

    QSqlDatabase db;
    try {
        // Reuse this thread's open connection; opening sets the pragmas again.
        if (QSqlDatabase::contains(name))
            db = QSqlDatabase::database(name, false);
        if (!db.isOpen()) {
            if (!QSqlDatabase::contains(name))
                threadConnections.names << name;
            db = host::openHostDatabase(m_config, name, kDatabaseWaitMs);
        }
    } catch (const host::ConfigError &e) {
        return {false, 0, QStringLiteral("Banco de dados indisponível: %1").arg(e.message())};
    }

    // Both dialects autocommit a single INSERT: the row is on disk (SQLite
    // WAL with synchronous=FULL, PostgreSQL with fsync) when exec returns.
    // A key that a row has already makes the INSERT do nothing, under the
    // unique index, so two servers on one PostgreSQL still keep one row;
    // that row is then the answer.
    RecordOutcome outcome;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "INSERT INTO HISTORICO_PALM (CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2, DTGRAVACAO,"
            " CDIDEMPOTENCIA)"
            " VALUES (:P_CDFILIAL, :P_CDPALM, :P_DSMENSAGEM, :P_DTHISTORICO, :P_IDPARAM1, :P_IDPARAM2, :P_DTGRAVACAO,"
            " :P_CDIDEMPOTENCIA)"
            " ON CONFLICT (CDIDEMPOTENCIA) DO NOTHING RETURNING NRHISTORICO"));
        query.bindValue(QStringLiteral(":P_CDFILIAL"), entry.branch);
        query.bindValue(QStringLiteral(":P_CDPALM"), entry.palmCode);
        query.bindValue(QStringLiteral(":P_DSMENSAGEM"), entry.message);
        query.bindValue(QStringLiteral(":P_DTHISTORICO"), entry.dateTime);
        query.bindValue(QStringLiteral(":P_IDPARAM1"), entry.idParam1);
        query.bindValue(QStringLiteral(":P_IDPARAM2"), entry.idParam2);
        query.bindValue(QStringLiteral(":P_DTGRAVACAO"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        query.bindValue(QStringLiteral(":P_CDIDEMPOTENCIA"),
                        entry.idempotencyKey.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                       : QVariant(entry.idempotencyKey));
        if (!query.exec()) {
            outcome.message = QStringLiteral("O banco de dados recusou o registro do histórico: %1")
                                  .arg(databaseText(query.lastError()));
        } else if (query.next()) {
            outcome.ok = true;
            outcome.entry = query.value(0).toLongLong();
        } else if (!entry.idempotencyKey.isEmpty()) {
            // Recorded before under this key: the same answer again.
            QSqlQuery first(db);
            first.prepare(QStringLiteral("SELECT NRHISTORICO FROM HISTORICO_PALM WHERE CDIDEMPOTENCIA = :P_CDIDEMPOTENCIA"));
            first.bindValue(QStringLiteral(":P_CDIDEMPOTENCIA"), entry.idempotencyKey);
            if (first.exec() && first.next()) {
                outcome.ok = true;
                outcome.entry = first.value(0).toLongLong();
            } else {
                outcome.message = QStringLiteral("O banco de dados não devolveu o histórico já gravado com esta chave: %1")
                                      .arg(databaseText(first.lastError()));
            }
        } else {
            outcome.message = QStringLiteral("O banco de dados não devolveu o número do histórico gravado.");
        }
    }
    if (!outcome.ok) {
        // A lost connection stays lost in Qt SQL: start afresh on the next call.
        host::closeHostDatabase(name);
        threadConnections.names.removeAll(name);
    }
    return outcome;
}

QList<HistoryRow> HistoryStore::latest(int limit)
{
    QSqlDatabase db = host::openHostDatabase(m_config, threadConnectionName(), kDatabaseWaitMs);
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT NRHISTORICO, CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2, DTGRAVACAO,"
        " CDIDEMPOTENCIA FROM HISTORICO_PALM ORDER BY NRHISTORICO DESC LIMIT :P_LIMITE"));
    query.bindValue(QStringLiteral(":P_LIMITE"), limit);
    if (!query.exec())
        throw host::ConfigError(QStringLiteral("Não foi possível ler HISTORICO_PALM: %1").arg(databaseText(query.lastError())));
    QList<HistoryRow> rows;
    while (query.next()) {
        HistoryRow row;
        row.entry = query.value(0).toLongLong();
        row.values = {query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                      query.value(4).toString(), query.value(5).toString(), query.value(6).toString(),
                      query.value(8).toString()};
        row.recordedAt = query.value(7).toString();
        rows.prepend(row);
    }
    return rows;
}

} // namespace ped::appserver
