#pragma once
// HISTORICO_PALM as a version before the idempotency key made it, with two
// rows ("antes 1", "antes 2"): what a server must bring up to date, rows
// kept. Used by the key's tests and the server benchmark.
#include <QString>
#include <QStringList>

namespace server_test {

inline QStringList olderHistoryTableStatements(bool postgres)
{
    QStringList statements{
        QStringLiteral("DROP TABLE IF EXISTS HISTORICO_PALM"),
        QStringLiteral("CREATE TABLE HISTORICO_PALM (NRHISTORICO %1,"
                       " CDFILIAL VARCHAR(10) NOT NULL, CDPALM VARCHAR(3) NOT NULL,"
                       " DSMENSAGEM VARCHAR(200) NOT NULL, DTHISTORICO VARCHAR(19) NOT NULL,"
                       " IDPARAM1 VARCHAR(10) NOT NULL, IDPARAM2 VARCHAR(10) NOT NULL,"
                       " DTGRAVACAO VARCHAR(23) NOT NULL)")
            .arg(postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"))};
    for (const char *message : {"antes 1", "antes 2"})
        statements << QStringLiteral("INSERT INTO HISTORICO_PALM (CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO,"
                                     " IDPARAM1, IDPARAM2, DTGRAVACAO) VALUES ('01', '007', '%1',"
                                     " '2025-01-02T03:04:05', '1', '0', '2025-01-02T03:04:05.000')")
                          .arg(QLatin1String(message));
    return statements;
}

} // namespace server_test
