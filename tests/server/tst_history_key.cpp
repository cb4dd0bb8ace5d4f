// The history call's idempotency key, against the real server on loopback:
// one entry per key however often and however concurrently the call comes,
// an older HISTORICO_PALM brought up to date with its rows kept, a busy
// database refused within the desktop's wait, and one schema for SQLite,
// PostgreSQL and the DBA's script.
#include "server_site.h"

#include "host/history_table.h"
#include "host/net_connection.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

using namespace ped::host;
using server_test::ServerProcess;
using server_test::Site;

namespace {

const QString kObject = QStringLiteral("PED06300.RDMIMPPALM");
const QByteArray kKey = "0123456789abcdef0123456789abcdef";

QVariantList arguments(const QString &message = QStringLiteral("Importação de pedido(s) realizada com sucesso."))
{
    return {QStringLiteral("01"), QStringLiteral("007"), message, QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)),
            QStringLiteral("1"), QStringLiteral("0")};
}

// The desktop's connection to a server on loopback; error answers come back
// as values.
std::unique_ptr<TNetConnection> connectTo(int port, int timeoutMs = 20000)
{
    auto net = std::make_unique<TNetConnection>();
    net->SetServerName(kObject);
    net->SetThrowException(false);
    net->SetTimeoutMs(timeoutMs);
    net->SetBeforeConnect([port](QObject *sender) {
        auto *connection = static_cast<TNetConnection *>(sender);
        connection->SetHost(QStringLiteral("127.0.0.1"));
        connection->SetPort(port);
    });
    net->SetConnected(true);
    return net;
}

QVariant record(TNetConnection &net, const QByteArray &key, const QString &message = QStringLiteral("x"))
{
    return net.Call(QStringLiteral("GravaHistorico"), arguments(message), key);
}

std::unique_ptr<ServerProcess> startServer(const Site &site)
{
    auto server = std::make_unique<ServerProcess>();
    QString error;
    if (!server->start(site, {}, &error))
        qFatal("the server did not start: %s", qPrintable(error));
    return server;
}

void addDriverRows()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
    QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
}

// Every statement of an SQL script, comments dropped.
QStringList statementsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QString text;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        text += line.section(QStringLiteral("--"), 0, 0) + QLatin1Char('\n');
    QStringList statements;
    for (const QString &s : text.split(QLatin1Char(';')))
        if (!s.trimmed().isEmpty())
            statements << s.trimmed();
    return statements;
}

// A table's columns as PostgreSQL describes them: "NAME TYPE(WIDTH) NULL|NOT NULL".
QStringList postgresColumns(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT column_name, data_type, character_maximum_length, is_nullable"
                             " FROM information_schema.columns WHERE table_name = :P_TABLE ORDER BY ordinal_position"));
    q.bindValue(QStringLiteral(":P_TABLE"), table.toLower());
    if (!q.exec())
        qFatal("cannot read the columns of %s", qPrintable(table));
    QStringList out;
    while (q.next()) {
        const QString type = q.value(1).toString() == QLatin1String("character varying")
                                 ? QStringLiteral("VARCHAR(%1)").arg(q.value(2).toInt())
                                 : q.value(1).toString().toUpper();
        out << QStringLiteral("%1 %2 %3").arg(q.value(0).toString().toUpper(), type,
                                              q.value(3).toString() == QLatin1String("YES") ? QStringLiteral("NULL")
                                                                                             : QStringLiteral("NOT NULL"));
    }
    return out;
}

QStringList postgresIndexes(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = :P_TABLE ORDER BY indexname"));
    q.bindValue(QStringLiteral(":P_TABLE"), table.toLower());
    if (!q.exec())
        qFatal("cannot read the indexes of %s", qPrintable(table));
    QStringList out;
    while (q.next())
        out << q.value(1).toString();
    return out;
}

// The same for SQLite, with the integer key named as PostgreSQL's.
QStringList sqliteColumns(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        qFatal("cannot read the columns of %s", qPrintable(table));
    QStringList out;
    while (q.next()) {
        QString type = q.value(2).toString().toUpper();
        const bool primaryKey = q.value(5).toInt() > 0 && type == QLatin1String("INTEGER");
        if (primaryKey)
            type = QStringLiteral("BIGINT");
        out << QStringLiteral("%1 %2 %3").arg(q.value(1).toString().toUpper(), type,
                                              q.value(3).toInt() || primaryKey ? QStringLiteral("NOT NULL")
                                                                               : QStringLiteral("NULL"));
    }
    return out;
}

} // namespace

class TstHistoryKey : public QObject {
    Q_OBJECT
private slots:
    void repeatedKeyRecordsOnce_data() { addDriverRows(); }
    void repeatedKeyRecordsOnce();
    void concurrentRepeatsOnTwoServersKeepOneRow_data() { addDriverRows(); }
    void concurrentRepeatsOnTwoServersKeepOneRow();
    void malformedKeyIsRefused_data();
    void malformedKeyIsRefused();
    void olderTableGainsTheKeyWithItsRows_data() { addDriverRows(); }
    void olderTableGainsTheKeyWithItsRows();
    void busyDatabaseIsRefusedWithinTheDesktopsWait();
    void oneSchemaForBothDatabasesAndTheScript();
};

// The answer to a repeated key is the first answer, and no row is added;
// another key, or none, records as always.
void TstHistoryKey::repeatedKeyRecordsOnce()
{
    QFETCH(QString, driver);
    const auto site = Site::create(driver);
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto server = startServer(*site);
    const auto net = connectTo(server->port());

    const QVariant first = record(*net, kKey, QStringLiteral("first"));
    QCOMPARE(first.toMap().value(QStringLiteral("ok")), QVariant(true));
    QCOMPARE(record(*net, kKey, QStringLiteral("second")), first);
    QCOMPARE(site->historyCount(), 1);
    {
        QSqlQuery q(site->db());
        QVERIFY(q.exec(QStringLiteral("SELECT DSMENSAGEM, CDIDEMPOTENCIA FROM HISTORICO_PALM")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("first"));
        QCOMPARE(q.value(1).toString(), QString::fromLatin1(kKey));
    }

    const QVariant other = record(*net, QByteArray(32, 'e'));
    QVERIFY(other.toMap().value(QStringLiteral("entry")) != first.toMap().value(QStringLiteral("entry")));
    QCOMPARE(site->historyCount(), 2);
    record(*net, {});
    record(*net, {});
    QCOMPARE(site->historyCount(), 4);
}

// Two servers on one database, the same call sent to both many times at
// once (a clerk's retry crossing the first call): one row, one answer.
void TstHistoryKey::concurrentRepeatsOnTwoServersKeepOneRow()
{
    QFETCH(QString, driver);
    const auto site = Site::create(driver);
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto one = startServer(*site);
    const auto two = startServer(*site);

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                      {QStringLiteral("method"), kObject + QStringLiteral(".GravaHistorico")},
                                                      {QStringLiteral("params"),
                                                       QJsonArray{QStringLiteral("01"), QStringLiteral("007"),
                                                                  QStringLiteral("x"), QStringLiteral("2026-03-09T14:05:30"),
                                                                  QStringLiteral("1"), QStringLiteral("0")}},
                                                      {QStringLiteral("id"), 1}})
                               .toJson(QJsonDocument::Compact);
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (int i = 0; i < 16; ++i) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(i % 2 ? one->port() : two->port())));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Idempotency-Key", kKey);
        replies.emplace_back(manager.post(request, body));
    }
    QSet<QByteArray> answers;
    for (const auto &reply : replies) {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QVERIFY(finished.wait(30000));
        }
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("ok")), QJsonValue(true));
        answers << QJsonDocument(answer).toJson(QJsonDocument::Compact);
    }
    QCOMPARE(answers.size(), 1);
    QCOMPARE(site->historyCount(), 1);
}

void TstHistoryKey::malformedKeyIsRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("longer than its column") << QByteArray(65, 'a');
    QTest::newRow("a blank inside") << QByteArray("abc def");
    QTest::newRow("a slash") << QByteArray("abc/def");
    QTest::newRow("not ASCII") << QByteArray("lote-\xC3\xA7");
}

void TstHistoryKey::malformedKeyIsRefused()
{
    QFETCH(QByteArray, key);
    const auto site = Site::create(QStringLiteral("QSQLITE"));
    const auto server = startServer(*site);
    const auto net = connectTo(server->port());

    const QVariantMap error = record(*net, key).toMap().value(QStringLiteral("error")).toMap();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), -32602);
    QVERIFY2(error.value(QStringLiteral("message")).toString().contains(QStringLiteral("Idempotency-Key")),
             qPrintable(error.value(QStringLiteral("message")).toString()));
    QCOMPARE(site->historyCount(), 0);
}

// A database made before the key existed: the server adds the column when
// it starts, keeps every row, and keys work from then on.
void TstHistoryKey::olderTableGainsTheKeyWithItsRows()
{
    QFETCH(QString, driver);
    const auto site = Site::create(driver);
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    {
        QSqlDatabase db = site->db();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE HISTORICO_PALM")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE HISTORICO_PALM (NRHISTORICO %1,"
                                      " CDFILIAL VARCHAR(10) NOT NULL, CDPALM VARCHAR(3) NOT NULL,"
                                      " DSMENSAGEM VARCHAR(200) NOT NULL, DTHISTORICO VARCHAR(19) NOT NULL,"
                                      " IDPARAM1 VARCHAR(10) NOT NULL, IDPARAM2 VARCHAR(10) NOT NULL,"
                                      " DTGRAVACAO VARCHAR(23) NOT NULL)")
                           .arg(site->isPostgres() ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                   : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"))));
        for (const char *message : {"antes 1", "antes 2"})
            QVERIFY(q.exec(QStringLiteral("INSERT INTO HISTORICO_PALM (CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO,"
                                          " IDPARAM1, IDPARAM2, DTGRAVACAO) VALUES ('01', '007', '%1',"
                                          " '2025-01-02T03:04:05', '1', '0', '2025-01-02T03:04:05.000')")
                               .arg(QLatin1String(message))));
    }

    const auto server = startServer(*site);
    const auto net = connectTo(server->port());
    record(*net, kKey);
    record(*net, kKey);
    QCOMPARE(site->historyCount(), 3);
    QSqlQuery q(site->db());
    QVERIFY(q.exec(QStringLiteral("SELECT DSMENSAGEM, CDIDEMPOTENCIA FROM HISTORICO_PALM ORDER BY NRHISTORICO")));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    QCOMPARE(rows, (QStringList{QStringLiteral("antes 1|"), QStringLiteral("antes 2|"),
                                QStringLiteral("x|") + QString::fromLatin1(kKey)}));
}

// A database kept busy by another writer: the server gives up on it long
// before the desktop gives up on the server, so the desktop hears a refusal
// (and nothing is committed behind its back); the same call later records
// once.
void TstHistoryKey::busyDatabaseIsRefusedWithinTheDesktopsWait()
{
    const auto site = Site::create(QStringLiteral("QSQLITE"));
    const auto server = startServer(*site);
    const auto net = connectTo(server->port(), 10000);
    {
        QSqlDatabase db = site->db();
        QSqlQuery writer(db);
        QVERIFY(writer.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const QVariantMap answer = record(*net, kKey).toMap();
        QCOMPARE(answer.value(QStringLiteral("ok")), QVariant(false));
        QVERIFY2(answer.value(QStringLiteral("message")).toString().contains(QStringLiteral("recusou")),
                 qPrintable(answer.value(QStringLiteral("message")).toString()));
        QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(site->historyCount(), 0);
    QCOMPARE(record(*net, kKey).toMap().value(QStringLiteral("ok")), QVariant(true));
    QCOMPARE(record(*net, kKey).toMap().value(QStringLiteral("ok")), QVariant(true));
    QCOMPARE(site->historyCount(), 1);
}

// The programs' HISTORICO_PALM on PostgreSQL is the DBA script's, column for
// column and index for index, and SQLite's has the same columns.
void TstHistoryKey::oneSchemaForBothDatabasesAndTheScript()
{
    const auto programs = Site::create(QStringLiteral("QPSQL"));
    const auto script = Site::create(QStringLiteral("QPSQL"));
    if (!programs || !script)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto sqlite = Site::create(QStringLiteral("QSQLITE"));
    {
        QSqlDatabase db = script->db();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE HISTORICO_PALM")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE PALM")));
        for (const QString &statement :
             statementsOf(qEnvironmentVariable("PED_SOURCE_DIR") + QStringLiteral("/db/postgresql-schema.sql")))
            QVERIFY2(q.exec(statement), qPrintable(statement));
    }
    for (const QString &table : {QStringLiteral("HISTORICO_PALM"), QStringLiteral("PALM")}) {
        const QStringList columns = postgresColumns(programs->db(), table);
        QVERIFY(!columns.isEmpty());
        QCOMPARE(postgresColumns(script->db(), table), columns);
        QCOMPARE(postgresIndexes(script->db(), table), postgresIndexes(programs->db(), table));
        QCOMPARE(sqliteColumns(sqlite->db(), table), columns);
    }
    // And the widths are the ones the server holds the call's arguments to.
    const QStringList columns = postgresColumns(programs->db(), QStringLiteral("HISTORICO_PALM"));
    for (const HistoryColumn &argument : kHistoryArguments)
        QVERIFY2(columns.contains(QStringLiteral("%1 VARCHAR(%2) NOT NULL").arg(QLatin1String(argument.name)).arg(argument.width)),
                 argument.name);
}

QTEST_MAIN(TstHistoryKey)
#include "tst_history_key.moc"
