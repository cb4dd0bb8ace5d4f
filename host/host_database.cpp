#include "host_database.h"

#include "history_table.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace ped::host {

namespace {

bool isPostgres(const QSqlDatabase &db) { return db.driverName() == QLatin1String("QPSQL"); }

// SQLite's primary result codes (sqlite3.h) that a person may meet.
enum SqliteCode { kBusy = 5, kLocked = 6, kReadOnly = 8, kIoError = 10, kCorrupt = 11, kFull = 13, kCannotOpen = 14, kNotADatabase = 26 };

// Why SQLite could not open `file`, from what the file system shows.
QString cannotOpen(const QString &file, const QString &hostFile)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QFileInfo folderInfo(folder);
    if (info.isDir())
        return QStringLiteral("%1 é uma pasta, não um arquivo de banco de dados: corrija [database] name em %2.")
            .arg(file, hostFile);
    if (!folderInfo.isDir())
        return QStringLiteral("a pasta %1 não existe e não pôde ser criada: crie-a ou corrija [database] name em %2.")
            .arg(folder, hostFile);
    if (info.exists() && (!info.isReadable() || !info.isWritable()))
        return QStringLiteral("sem permissão para ler e gravar o arquivo %1: dê essa permissão ao usuário que roda o "
                              "programa.").arg(file);
    if (!info.exists() && !folderInfo.isWritable())
        return QStringLiteral("sem permissão para criar o arquivo %1 na pasta %2: dê permissão de escrita na pasta ao "
                              "usuário que roda o programa ou corrija [database] name em %3.")
            .arg(info.fileName(), folder, hostFile);
    return QStringLiteral("o arquivo %1 não pôde ser aberto: verifique [database] name em %2 e as permissões do "
                          "arquivo e da sua pasta.").arg(file, hostFile);
}

// libpq's text in one line: its lines (the message, DETAIL, HINT, the
// SQLSTATE Qt adds) joined, without the severity word ("ERROR:  ") before
// the message.
QString postgresText(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    if (!lines.isEmpty())
        lines.first().remove(QRegularExpression(QStringLiteral("^[^\\s:]+:\\s+")));
    return lines.join(QLatin1Char(' '));
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw ConfigError(QStringLiteral("Não foi possível criar as tabelas do banco %1: %2")
                              .arg(db.databaseName(), databaseErrorText(query.lastError(), db)));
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

const QString kKeyIndex = QStringLiteral("XHISTORICO_PALM_IDEMPOTENCIA");

QString keyIndexStatement()
{
    // One entry per key; rows without a key (NULL) are all distinct.
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON HISTORICO_PALM (%2)")
        .arg(kKeyIndex, QLatin1String(kHistoryIdempotencyKey.name));
}

// What of the tables a PostgreSQL database has, read from the catalogue:
// no lock on the tables themselves, so a long report does not hold it up.
struct PostgresSchema {
    bool palm = false;
    bool history = false;
    bool key = false;
    bool keyIndex = false;
    bool complete() const { return palm && history && key && keyIndex; }
};

PostgresSchema readPostgresSchema(QSqlDatabase &db)
{
    // Unquoted names are kept in lower case; tables go to the first schema
    // of the search path, as CREATE TABLE puts them.
    QSqlQuery query(db);
    const bool read = query.exec(QStringLiteral(
        "SELECT"
        " (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = 'palm'),"
        " (SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema()"
        "   AND table_name = 'historico_palm'),"
        " (SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema()"
        "   AND table_name = 'historico_palm' AND column_name = '%1'),"
        " (SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = 'historico_palm'"
        "   AND indexname = '%2')")
        .arg(QString::fromLatin1(kHistoryIdempotencyKey.name).toLower(), kKeyIndex.toLower()));
    if (!read || !query.next())
        throw ConfigError(QStringLiteral("Não foi possível ler as tabelas do banco %1: %2")
                              .arg(db.databaseName(), databaseErrorText(query.lastError(), db)));
    PostgresSchema schema;
    schema.palm = query.value(0).toInt() > 0;
    schema.history = query.value(1).toInt() > 0;
    schema.key = query.value(2).toInt() > 0;
    schema.keyIndex = query.value(3).toInt() > 0;
    return schema;
}

// Held while a program changes the tables: servers starting together on
// one database would otherwise race on the catalogue ("duplicate key value
// violates unique constraint pg_class_relname_nsp_index"). The key is
// "PED06300" in ASCII, the same in every program and version. Released on
// the way out, also when a change fails; the database releases it anyway
// when the session ends.
class SchemaLock {
public:
    explicit SchemaLock(QSqlDatabase &db)
        : m_db(db)
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kKey)))
            throw ConfigError(QStringLiteral("Não foi possível reservar o banco %1 para criar as tabelas: %2")
                                  .arg(m_db.databaseName(), databaseErrorText(query.lastError(), m_db)));
    }
    ~SchemaLock()
    {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kKey));
    }
    SchemaLock(const SchemaLock &) = delete;
    SchemaLock &operator=(const SchemaLock &) = delete;

private:
    static constexpr qint64 kKey = 0x5045443036333030; // "PED06300"
    QSqlDatabase &m_db;
};

void ensurePostgresSchema(QSqlDatabase &db)
{
    if (readPostgresSchema(db).complete())
        return;
    const SchemaLock lock(db);
    // Another program may have done it while this one waited.
    const PostgresSchema schema = readPostgresSchema(db);
    if (!schema.palm)
        run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS PALM ("
                               " CDPALM VARCHAR(3) NOT NULL,"
                               " NMPALM VARCHAR(60) NOT NULL,"
                               " CDFILIAL VARCHAR(10) NOT NULL,"
                               " PRIMARY KEY (CDFILIAL, CDPALM))"));
    if (!schema.history)
        run(db, historyTableStatement(db.driverName()));
    // A table made before the history took idempotency keys gains their
    // column, its rows kept (NULL: no key). This one takes the table whole
    // for a moment, so it runs only when the column is really missing.
    else if (!schema.key)
        run(db, QStringLiteral("ALTER TABLE HISTORICO_PALM ADD COLUMN IF NOT EXISTS") + varchar(kHistoryIdempotencyKey, false));
    if (!schema.keyIndex)
        run(db, keyIndexStatement());
}

void ensureSqliteSchema(QSqlDatabase &db)
{
    run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS PALM ("
                           " CDPALM VARCHAR(3) NOT NULL,"
                           " NMPALM VARCHAR(60) NOT NULL,"
                           " CDFILIAL VARCHAR(10) NOT NULL,"
                           " PRIMARY KEY (CDFILIAL, CDPALM))"));
    run(db, historyTableStatement(db.driverName()));
    // A table made before the history took idempotency keys gains their
    // column, its rows kept (NULL: no key).
    const QString key = QLatin1String(kHistoryIdempotencyKey.name);
    if (!hasColumn(db, QStringLiteral("HISTORICO_PALM"), key)) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("ALTER TABLE HISTORICO_PALM ADD COLUMN") + varchar(kHistoryIdempotencyKey, false))
            && !hasColumn(db, QStringLiteral("HISTORICO_PALM"), key))
            throw ConfigError(QStringLiteral("Não foi possível acrescentar %1 a HISTORICO_PALM no banco %2: %3")
                                  .arg(key, db.databaseName(), databaseErrorText(query.lastError(), db)));
    }
    run(db, keyIndexStatement());
}

} // namespace

QString databaseErrorText(const QSqlError &error, const QSqlDatabase &db, const QString &hostFile)
{
    const QString ini = hostFile.isEmpty() ? QStringLiteral("host.ini") : hostFile;
    QString own = error.databaseText().trimmed();
    if (own.isEmpty())
        own = error.text().trimmed();
    if (isPostgres(db))
        return sentence(postgresText(own));
    const QString file = db.databaseName();
    bool numbered = false;
    const int code = error.nativeErrorCode().toInt(&numbered) & 0xFF; // extended codes keep the primary one below
    if (!numbered)
        return sentence(own);
    switch (code) {
    case kNotADatabase:
        return QStringLiteral("o arquivo %1 não é um banco de dados SQLite (é outro arquivo com esse nome, ou um banco "
                              "danificado): corrija [database] name em %2 ou restaure o banco de uma cópia de "
                              "segurança.").arg(file, ini);
    case kCorrupt:
        return QStringLiteral("o banco de dados %1 está danificado: restaure-o de uma cópia de segurança.").arg(file);
    case kCannotOpen:
        return cannotOpen(file, ini);
    case kReadOnly:
        return QStringLiteral("o banco de dados %1 só pode ser lido por este usuário: dê permissão de escrita no arquivo "
                              "e na sua pasta ao usuário que roda o programa.").arg(file);
    case kFull:
        return QStringLiteral("o disco do banco de dados %1 está cheio: libere espaço e tente de novo.").arg(file);
    case kIoError:
        return QStringLiteral("erro de leitura ou gravação no disco do banco de dados %1: verifique o disco e tente de "
                              "novo.").arg(file);
    case kBusy:
    case kLocked:
        return QStringLiteral("o banco de dados %1 está ocupado por outro programa, que não o liberou a tempo: tente de "
                              "novo em instantes.").arg(file);
    default:
        return sentence(own);
    }
}

QSqlDatabase openHostDatabase(const HostConfig &config, const QString &connectionName, int waitMs)
{
    const DatabaseConfig &c = config.database;
    if (!QSqlDatabase::isDriverAvailable(c.driver))
        throw ConfigError(QStringLiteral("Driver de banco de dados %1 não disponível (configurado em %2).")
                              .arg(c.driver, config.hostFile()));

    QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                              : QSqlDatabase::addDatabase(c.driver, connectionName);
    db.setDatabaseName(c.database);
    const bool sqlite = c.driver == QLatin1String("QSQLITE");
    if (!sqlite) {
        db.setHostName(c.host);
        db.setPort(c.port);
        db.setUserName(c.user);
        db.setPassword(c.password);
        // libpq counts whole seconds, and no fewer than 2.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;options='-c statement_timeout=%2 -c lock_timeout=%2"
                                            " -c client_min_messages=warning'")
                                 .arg(std::max(2, (waitMs + 999) / 1000))
                                 .arg(waitMs));
    } else {
        QDir().mkpath(QFileInfo(c.database).absolutePath());
        // Wait for a writer of another process instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    }
    const auto refused = [&](const QSqlError &error) {
        return ConfigError(QStringLiteral("Não foi possível abrir o banco de dados %1 (%2): %3")
                               .arg(c.database, c.driver, databaseErrorText(error, db, config.hostFile())));
    };
    if (!db.isOpen() && !db.open())
        throw refused(db.lastError());

    if (sqlite) {
        // SQLite opens any file and finds out on the first read that it is
        // no database: here, so the refusal names the file at once.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
            const ConfigError error = refused(probe.lastError());
            probe.finish();
            db.close();
            throw error;
        }
        probe.finish();
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    return db;
}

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
    if (isPostgres(db))
        ensurePostgresSchema(db);
    else
        ensureSqliteSchema(db);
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
