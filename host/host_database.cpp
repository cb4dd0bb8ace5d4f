#include "host_database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace ped::host {

QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName)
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
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        QDir().mkpath(QFileInfo(c.database).absolutePath());
        // Wait for a writer of another process instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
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

void ensureSchema(QSqlDatabase &db)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS PALM ("
                       " CDPALM VARCHAR(3) NOT NULL,"
                       " NMPALM VARCHAR(60) NOT NULL,"
                       " CDFILIAL VARCHAR(10) NOT NULL,"
                       " PRIMARY KEY (CDFILIAL, CDPALM))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS HISTORICO_PALM ("
                       " NRHISTORICO %1,"
                       " CDFILIAL VARCHAR(10) NOT NULL,"
                       " CDPALM VARCHAR(3) NOT NULL,"
                       " DSMENSAGEM VARCHAR(200) NOT NULL,"
                       " DTHISTORICO VARCHAR(19) NOT NULL,"
                       " IDPARAM1 VARCHAR(10) NOT NULL,"
                       " IDPARAM2 VARCHAR(10) NOT NULL,"
                       " DTGRAVACAO VARCHAR(23) NOT NULL)")
            .arg(postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")),
    };
    for (const QString &sql : statements) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            throw ConfigError(QStringLiteral("Não foi possível criar as tabelas do banco %1: %2")
                                  .arg(db.databaseName(), query.lastError().text()));
    }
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
