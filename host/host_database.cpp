#include "host_database.h"

#include "history_table.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace ped::host {

QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName, int waitMs)
{
    const DatabaseConfig &c = config.database;
    if (!QSqlDatabase::isDriverAvailable(c.driver))
        throw ConfigError(QStringLiteral("Driver de banco de dados %1 não disponível (configurado em %2).")
                              .arg(c.driver, config.hostFile()));

    QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                              : QSqlDatabase::addDatabase(c.driver, connectionName);
    db.setDatabaseName(c.database);
    if (c.driver == QLatin1String("QPSQL")) {
        db.setHostName(c.host);
        db.setPort(c.port);
        db.setUserName(c.user);
        db.setPassword(c.password);
        // libpq counts whole seconds, and no fewer than 2.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;options='-c statement_timeout=%2 -c lock_timeout=%2'")
                                 .arg(std::max(2, (waitMs + 999) / 1000))
                                 .arg(waitMs));
    } else {
        QDir().mkpath(QFileInfo(c.database).absolutePath());
        // Wait for a writer of another process instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    }
    if (!db.isOpen() && !db.open())
        throw ConfigError(QStringLiteral("Não foi possível abrir o banco de dados %1 (%2): %3")
                              .arg(c.database, c.driver, db.lastError().text()));

    if (c.driver == QLatin1String("QSQLITE")) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    return db;
}

namespace {

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw ConfigError(QStringLiteral("Não foi possível criar as tabelas do banco %1: %2")
                              .arg(db.databaseName(), query.lastError().text()));
}

QString varchar(const HistoryColumn &column, bool required)
{
    return QStringLiteral(" %1 VARCHAR(%2)%3").arg(QLatin1String(column.name)).arg(column.width)
        .arg(required ? QStringLiteral(" NOT NULL") : QString());
}

bool hasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    return db.record(table).contains(column) || db.record(table.toLower()).contains(column.toLower());
}

} // namespace

QString historyTableStatement(const QString &driver)
{
    const bool postgres = driver == QLatin1String("QPSQL");
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS HISTORICO_PALM (NRHISTORICO %1")
                      .arg(postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                    : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"));
    for (const HistoryColumn &column : kHistoryArguments)
        sql += QLatin1Char(',') + varchar(column, true);
    sql += QLatin1Char(',') + varchar(kHistoryRecordedAt, true);
    sql += QLatin1Char(',') + varchar(kHistoryIdempotencyKey, false);
    return sql + QLatin1Char(')');
}

void ensureSchema(QSqlDatabase &db)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS PALM ("
                           " CDPALM VARCHAR(3) NOT NULL,"
                           " NMPALM VARCHAR(60) NOT NULL,"
                           " CDFILIAL VARCHAR(10) NOT NULL,"
                           " PRIMARY KEY (CDFILIAL, CDPALM))"));
    run(db, historyTableStatement(db.driverName()));

    // A table made before the history took idempotency keys gains their
    // column, its rows kept (NULL: no key). Two servers starting on one
    // PostgreSQL at once must both get through.
    const QString key = QLatin1String(kHistoryIdempotencyKey.name);
    if (postgres) {
        run(db, QStringLiteral("ALTER TABLE HISTORICO_PALM ADD COLUMN IF NOT EXISTS") + varchar(kHistoryIdempotencyKey, false));
    } else if (!hasColumn(db, QStringLiteral("HISTORICO_PALM"), key)) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("ALTER TABLE HISTORICO_PALM ADD COLUMN") + varchar(kHistoryIdempotencyKey, false))
            && !hasColumn(db, QStringLiteral("HISTORICO_PALM"), key))
            throw ConfigError(QStringLiteral("Não foi possível acrescentar %1 a HISTORICO_PALM no banco %2: %3")
                                  .arg(key, db.databaseName(), query.lastError().text()));
    }
    // One entry per key; rows without a key (NULL) are all distinct.
    run(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS XHISTORICO_PALM_IDEMPOTENCIA ON HISTORICO_PALM (%1)")
                .arg(key));
}

void closeHostDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace ped::host
