#pragma once
// dtmDBGeral: the host's data module, holding the one database connection
// that every query of the host and the screen uses. It opens on first use
// from the host's configuration (host_context.h); an SQLite database gets
// its tables on that first use, a PostgreSQL one is prepared by its DBA
// (db/postgresql-schema.sql).
#include "operation_error.h"

#include <QSqlDatabase>
#include <QString>

namespace ped::host {

// A database failure, with the driver's own text.
class DatabaseError : public HostError {
public:
    using HostError::HostError;
};

class TdtmDBGeral {
public:
    // The Qt SQL connection name of the host's connection.
    static QString connectionName();

    // The open connection; opens it on first use. Throws ConfigError when
    // no configuration is loaded or the database cannot be opened.
    QSqlDatabase database();
    bool isOpen() const;
    // Closes the connection; the next use opens it again from the
    // configuration then current.
    void close();
};

TdtmDBGeral &dtmDBGeral();

} // namespace ped::host
