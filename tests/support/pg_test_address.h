#pragma once
// The address of a private PostgreSQL server started by
// scripts/pg-test-server.sh, which writes it to STATE_DIR/env as
// PED_PG_HOST, PED_PG_PORT, PED_PG_USER and PED_PG_DATABASE lines.
// The tests and the server benchmark read it here.
#include "host/host_config.h"

#include <QFile>
#include <QString>

#include <optional>

namespace pg_test {

// The server's settings from `envFile`; nothing when the file cannot be read.
inline std::optional<ped::host::DatabaseConfig> readAddress(const QString &envFile)
{
    QFile file(envFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ped::host::DatabaseConfig db;
    db.driver = QStringLiteral("QPSQL");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("PED_PG_HOST"))
            db.host = value;
        else if (key == QLatin1String("PED_PG_PORT"))
            db.port = value.toInt();
        else if (key == QLatin1String("PED_PG_USER"))
            db.user = value;
        else if (key == QLatin1String("PED_PG_DATABASE"))
            db.database = value;
    }
    return db;
}

} // namespace pg_test
