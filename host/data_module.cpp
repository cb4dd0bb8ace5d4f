/*
 * Opens the host's single database connection on first use, keeps it under a fixed Qt connection
 * name, and closes it on request. The module itself is a function-local static, so every caller
 * shares one instance.
 */
#include "data_module.h"

#include "host_context.h"
#include "host_database.h"

namespace ped::host {

QString TdtmDBGeral::connectionName() { return QStringLiteral("dtmDBGeral"); }

QSqlDatabase TdtmDBGeral::database()
{
    // The false argument returns the registered connection without trying to open it again.
    if (isOpen())
        return QSqlDatabase::database(connectionName(), false);
    const HostConfig &config = hostConfig();
    QSqlDatabase db;
    try {
        db = openHostDatabase(config, connectionName());
        // Only an SQLite database gets its tables created here.
        if (config.database.driver == QLatin1String("QSQLITE"))
            ensureSchema(db);
    } catch (...) {
        // A half-open connection would be taken for a good one next time.
        db = QSqlDatabase();
        // Removing the connection on any failure keeps isOpen false, so the next call tries again
        // from scratch.
        closeHostDatabase(connectionName());
        throw;
    }
    return db;
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::contains(connectionName()) && QSqlDatabase::database(connectionName(), false).isOpen();
}

void TdtmDBGeral::close()
{
    if (QSqlDatabase::contains(connectionName()))
        closeHostDatabase(connectionName());
}

TdtmDBGeral &dtmDBGeral()
{
    static TdtmDBGeral module;
    return module;
}

} // namespace ped::host
