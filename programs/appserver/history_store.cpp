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

// Every statement here is prepared apart from running, and a failed prepare
// (a lock waited for too long, a table missing) is reported with its own
// error: run after a failed prepare, Qt's PostgreSQL driver sends an EXECUTE
// without a statement, and only that syntax error would be told.
RecordOutcome refused(const QSqlQuery &query, const QSqlDatabase &db, const host::HostConfig &config)
{
    return {false, 0, QStringLiteral("O banco de dados recusou o registro do histórico: %1")
                          .arg(host::databaseErrorText(query.lastError(), db, config.hostFile()))};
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
    // that row is then the answer, if it is this handheld's. PostgreSQL's
    // ON CONFLICT waits for a crossing INSERT of the same key to commit, so
    // the SELECT after it always finds the row that won.
    const RecordOutcome outcome = [&]() -> RecordOutcome {
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral(
                "INSERT INTO HISTORICO_PALM (CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2, DTGRAVACAO,"
                " CDIDEMPOTENCIA)"
                " VALUES (:P_CDFILIAL, :P_CDPALM, :P_DSMENSAGEM, :P_DTHISTORICO, :P_IDPARAM1, :P_IDPARAM2, :P_DTGRAVACAO,"
                " :P_CDIDEMPOTENCIA)"
                " ON CONFLICT (CDIDEMPOTENCIA) DO NOTHING RETURNING NRHISTORICO")))
            return refused(insert, db, m_config);
        insert.bindValue(QStringLiteral(":P_CDFILIAL"), entry.branch);
        insert.bindValue(QStringLiteral(":P_CDPALM"), entry.palmCode);
        insert.bindValue(QStringLiteral(":P_DSMENSAGEM"), entry.message);
        insert.bindValue(QStringLiteral(":P_DTHISTORICO"), entry.dateTime);
        insert.bindValue(QStringLiteral(":P_IDPARAM1"), entry.idParam1);
        insert.bindValue(QStringLiteral(":P_IDPARAM2"), entry.idParam2);
        insert.bindValue(QStringLiteral(":P_DTGRAVACAO"),
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        insert.bindValue(QStringLiteral(":P_CDIDEMPOTENCIA"),
                         entry.idempotencyKey.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                        : QVariant(entry.idempotencyKey));
        if (!insert.exec())
            return refused(insert, db, m_config);
        if (insert.next())
            return {true, insert.value(0).toLongLong(), QString()};
        if (entry.idempotencyKey.isEmpty())
            return {false, 0, QStringLiteral("O banco de dados não devolveu o número do histórico gravado.")};

        // Recorded before under this key: the same answer again, if it was
        // this handheld's call.
        QSqlQuery first(db);
        if (!first.prepare(QStringLiteral("SELECT NRHISTORICO, CDFILIAL, CDPALM FROM HISTORICO_PALM"
                                           " WHERE CDIDEMPOTENCIA = :P_CDIDEMPOTENCIA")))
            return refused(first, db, m_config);
        first.bindValue(QStringLiteral(":P_CDIDEMPOTENCIA"), entry.idempotencyKey);
        if (!first.exec())
            return refused(first, db, m_config);
        if (!first.next())
            return {false, 0, QStringLiteral("O banco de dados não devolveu o histórico já gravado com esta chave.")};
        const qint64 number = first.value(0).toLongLong();
        const QString branch = first.value(1).toString();
        const QString palm = first.value(2).toString();
        if (branch == entry.branch && palm == entry.palmCode)
            return {true, number, QString()};
        RecordOutcome taken;
        taken.keyOfAnotherHandheld = true;
        taken.message = QStringLiteral("A Idempotency-Key %1 já é do histórico %2, da filial %3 e palm %4, e esta chamada "
                                       "é da filial %5 e palm %6: nada foi gravado. A chave deve cobrir o lote e o palm; "
                                       "atualize o programa que faz esta chamada.")
                            .arg(entry.idempotencyKey).arg(number).arg(branch, palm, entry.branch, entry.palmCode);
        return taken;
    }();
    if (!outcome.ok && !outcome.keyOfAnotherHandheld) {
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
    const bool prepared = query.prepare(QStringLiteral(
        "SELECT NRHISTORICO, CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2, DTGRAVACAO,"
        " CDIDEMPOTENCIA FROM HISTORICO_PALM ORDER BY NRHISTORICO DESC LIMIT :P_LIMITE"));
    if (prepared)
        query.bindValue(QStringLiteral(":P_LIMITE"), limit);
    if (!prepared || !query.exec())
        throw host::ConfigError(QStringLiteral("Não foi possível ler HISTORICO_PALM: %1")
                                    .arg(host::databaseErrorText(query.lastError(), db, m_config.hostFile())));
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
