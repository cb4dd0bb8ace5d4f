#pragma once
// The host's database for a test: an SQLite file in a temporary folder, or
// the test PostgreSQL server named by PED_PG_ENV_FILE. Either way the
// configuration is made the host's and dtmDBGeral opens it afresh.
#include "host/data_module.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/host_database.h"
#include "../support/pg_test_address.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <optional>
#include <QTest>

struct PalmRow {
    QString code, name, branch;
};

// The settings of the test PostgreSQL server, or an empty optional when the
// test runs outside CTest (no PED_PG_ENV_FILE).
inline std::optional<ped::host::DatabaseConfig> testPostgres()
{
    const QString envFile = qEnvironmentVariable("PED_PG_ENV_FILE");
    if (envFile.isEmpty())
        return std::nullopt;
    const auto db = pg_test::readAddress(envFile);
    if (!db)
        qFatal("cannot read %s", qPrintable(envFile));
    return db;
}

// Makes `driver`'s database the host's, with table PALM holding `rows` only.
// False when PostgreSQL is asked for outside CTest; the caller then skips.
inline bool useHostDatabase(const QString &driver, const QTemporaryDir &dir, const QList<PalmRow> &rows)
{
    using namespace ped::host;
    HostConfig config;
    config.folder = dir.path();
    config.branch = QStringLiteral("01");
    if (driver == QLatin1String("QPSQL")) {
        const auto pg = testPostgres();
        if (!pg)
            return false;
        config.database = *pg;
    } else {
        config.database.database = dir.filePath(QStringLiteral("host.sqlite"));
    }
    dtmDBGeral().close();
    setHostConfig(config);
    QSqlDatabase db = dtmDBGeral().database();
    ensureSchema(db); // PostgreSQL is not prepared by the data module
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM PALM")))
        qFatal("cannot empty PALM");
    for (const PalmRow &r : rows) {
        q.prepare(QStringLiteral("INSERT INTO PALM (CDPALM, NMPALM, CDFILIAL) VALUES (?, ?, ?)"));
        q.addBindValue(r.code);
        q.addBindValue(r.name);
        q.addBindValue(r.branch);
        if (!q.exec())
            qFatal("cannot insert into PALM");
    }
    return true;
}
