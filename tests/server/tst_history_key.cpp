// The history call's idempotency key, against the real server on loopback:
// one entry per key however often and however concurrently the call comes,
// a key of one handheld never answered to another, an older HISTORICO_PALM
// brought up to date with its rows kept (also by servers starting together
// on one PostgreSQL), a start that does not wait for a report reading the
// table, a busy database refused within the desktop's wait with its own
// words, and one schema for SQLite, PostgreSQL and the DBA's script.
#include "older_history_table.h"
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
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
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

// A handheld of a branch, as the history's first two arguments name it.
struct Handheld {
    QString branch;
    QString palm;
};

QByteArray historyBody(const Handheld &handheld, const QString &message = QStringLiteral("x"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("method"), kObject + QStringLiteral(".GravaHistorico")},
                                     {QStringLiteral("params"),
                                      QJsonArray{handheld.branch, handheld.palm, message,
                                                 QStringLiteral("2026-03-09T14:05:30"), QStringLiteral("1"),
                                                 QStringLiteral("0")}},
                                     {QStringLiteral("id"), 1}})
        .toJson(QJsonDocument::Compact);
}

// One POST /rpc written by hand, so that its headers are exactly `headers`
// (each a whole line without its end); the answer's JSON body.
QJsonObject rawCall(int port, const QByteArray &body, const QList<QByteArray> &headers)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(10000))
        qFatal("cannot connect to the server");
    QByteArray request = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n";
    for (const QByteArray &header : headers)
        request += header + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        answer += socket.readAll();
    answer += socket.readAll();
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

QJsonObject resultOf(const QJsonObject &answer) { return answer.value(QStringLiteral("result")).toObject(); }

// A call to the server on `port`.
struct Call {
    int port;
    QByteArray body;
};

// Sends every call at once, each with `key`, and gives their answers in
// the same order.
QList<QJsonObject> postAtOnce(const QList<Call> &calls, const QByteArray &key)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (const Call &call : calls) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/rpc").arg(call.port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Idempotency-Key", key);
        replies.emplace_back(manager.post(request, call.body));
    }
    QList<QJsonObject> answers;
    for (const auto &reply : replies) {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            if (!finished.wait(30000))
                qFatal("no answer from the server within 30 s");
        }
        answers << QJsonDocument::fromJson(reply->readAll()).object();
    }
    return answers;
}
QJsonObject errorOf(const QJsonObject &answer) { return answer.value(QStringLiteral("error")).toObject(); }

std::unique_ptr<ServerProcess> startServer(const Site &site)
{
    auto server = std::make_unique<ServerProcess>();
    QString error;
    if (!server->start(site, {}, &error))
        qFatal("the server did not start: %s", qPrintable(error));
    return server;
}

// A site and two servers on its one database; no site when PostgreSQL is
// asked for and there is no test server.
struct TwoServers {
    std::unique_ptr<Site> site;
    std::unique_ptr<ServerProcess> one;
    std::unique_ptr<ServerProcess> two;
};

TwoServers twoServersOn(const QString &driver)
{
    TwoServers shared{Site::create(driver), nullptr, nullptr};
    if (shared.site) {
        shared.one = startServer(*shared.site);
        shared.two = startServer(*shared.site);
    }
    return shared;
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

void makeOlderTable(const Site &site)
{
    QSqlDatabase db = site.db();
    QSqlQuery q(db);
    for (const QString &sql : server_test::olderHistoryTableStatements(site.isPostgres()))
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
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
    void keyOfAnotherHandheldIsRefused_data() { addDriverRows(); }
    void keyOfAnotherHandheldIsRefused();
    void crossingCallsOfTwoHandheldsWithOneKey_data() { addDriverRows(); }
    void crossingCallsOfTwoHandheldsWithOneKey();
    void olderTableGainsTheKeyWithItsRows_data() { addDriverRows(); }
    void olderTableGainsTheKeyWithItsRows();
    void serversStartTogether_data();
    void serversStartTogether();
    void startsWhileAReportReadsTheTable();
    void failedStatementTellsItsOwnError();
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
    const TwoServers shared = twoServersOn(driver);
    if (!shared.site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto &[site, one, two] = shared;

    QList<Call> calls;
    for (int i = 0; i < 16; ++i)
        calls << Call{i % 2 ? one->port() : two->port(), historyBody({QStringLiteral("01"), QStringLiteral("007")})};
    QSet<QByteArray> answers;
    for (const QJsonObject &answer : postAtOnce(calls, kKey)) {
        QCOMPARE(resultOf(answer).value(QStringLiteral("ok")), QJsonValue(true));
        answers << QJsonDocument(answer).toJson(QJsonDocument::Compact);
    }
    QCOMPARE(answers.size(), 1);
    QCOMPARE(site->historyCount(), 1);
}

void TstHistoryKey::malformedKeyIsRefused_data()
{
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<QString>("said");
    const QString invalid = QStringLiteral("Idempotency-Key inválida");
    QTest::newRow("longer than its column") << QList<QByteArray>{"Idempotency-Key: " + QByteArray(65, 'a')} << invalid;
    QTest::newRow("a blank inside") << QList<QByteArray>{"Idempotency-Key: abc def"} << invalid;
    QTest::newRow("a slash") << QList<QByteArray>{"Idempotency-Key: abc/def"} << invalid;
    QTest::newRow("not ASCII") << QList<QByteArray>{"Idempotency-Key: lote-\xC3\xA7"} << invalid;
    // Taken as no key, each of these would record a row on every retry.
    QTest::newRow("empty") << QList<QByteArray>{"Idempotency-Key:"} << QStringLiteral("Idempotency-Key vazia");
    QTest::newRow("blank") << QList<QByteArray>{"Idempotency-Key:    "} << QStringLiteral("Idempotency-Key vazia");
    // Either could be the one meant.
    QTest::newRow("two different") << QList<QByteArray>{"Idempotency-Key: " + kKey, "Idempotency-Key: " + QByteArray(32, 'e')}
                                    << QStringLiteral("2 cabeçalhos Idempotency-Key");
    QTest::newRow("the same twice, spelt apart") << QList<QByteArray>{"Idempotency-Key: " + kKey, "idempotency-key: " + kKey}
                                                 << QStringLiteral("2 cabeçalhos Idempotency-Key");
}

void TstHistoryKey::malformedKeyIsRefused()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QString, said);
    const auto site = Site::create(QStringLiteral("QSQLITE"));
    const auto server = startServer(*site);
    const Handheld handheld{QStringLiteral("01"), QStringLiteral("007")};

    const QJsonObject error = errorOf(rawCall(server->port(), historyBody(handheld), headers));
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), -32602);
    QVERIFY2(error.value(QStringLiteral("message")).toString().contains(said),
             qPrintable(error.value(QStringLiteral("message")).toString()));
    QCOMPARE(site->historyCount(), 0);
    // The same call with one good key, or without any (an older desktop), records.
    QCOMPARE(resultOf(rawCall(server->port(), historyBody(handheld), {"Idempotency-Key: " + kKey}))
                 .value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(resultOf(rawCall(server->port(), historyBody(handheld), {})).value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(site->historyCount(), 2);
}

// A key is one handheld's: the same batch from another branch or another
// handheld (two handhelds can hand over byte-identical databases) is refused
// and records nothing; the first handheld's repeat still gets its entry.
void TstHistoryKey::keyOfAnotherHandheldIsRefused()
{
    QFETCH(QString, driver);
    const auto site = Site::create(driver);
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto server = startServer(*site);
    const QList<QByteArray> key{"Idempotency-Key: " + kKey};
    const Handheld first{QStringLiteral("01"), QStringLiteral("001")};

    const QJsonObject recorded = resultOf(rawCall(server->port(), historyBody(first), key));
    QCOMPARE(recorded.value(QStringLiteral("ok")), QJsonValue(true));
    const qint64 entry = recorded.value(QStringLiteral("entry")).toInteger();
    for (const Handheld &other : {Handheld{QStringLiteral("02"), QStringLiteral("999")},
                                  Handheld{QStringLiteral("01"), QStringLiteral("999")},
                                  Handheld{QStringLiteral("02"), QStringLiteral("001")},
                                  Handheld{QStringLiteral("01 "), QStringLiteral("001")}}) {
        const QJsonObject answer = rawCall(server->port(), historyBody(other), key);
        QVERIFY2(!answer.contains(QStringLiteral("result")), QJsonDocument(answer).toJson().constData());
        QCOMPARE(errorOf(answer).value(QStringLiteral("code")).toInt(), -32602);
        const QString message = errorOf(answer).value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(QStringLiteral("Idempotency-Key %1 já é do histórico %2, da filial 01 e palm 001")
                                      .arg(QString::fromLatin1(kKey)).arg(entry)),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("filial %1 e palm %2").arg(other.branch, other.palm)), qPrintable(message));
    }
    const QJsonObject again = resultOf(rawCall(server->port(), historyBody(first, QStringLiteral("retry")), key));
    QCOMPARE(again.value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(again.value(QStringLiteral("entry")).toInteger(), entry);
    QCOMPARE(site->historyCount(), 1);
}

// Two handhelds send the same key at once, to two servers on one database,
// many times over: one row, and every answer exact. The handheld whose call
// won gets that row's number every time; the other is refused every time,
// never answered ok, also when its call crossed the winning one.
void TstHistoryKey::crossingCallsOfTwoHandheldsWithOneKey()
{
    QFETCH(QString, driver);
    const TwoServers shared = twoServersOn(driver);
    if (!shared.site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto &[site, one, two] = shared;
    const Handheld handhelds[2] = {{QStringLiteral("01"), QStringLiteral("001")}, {QStringLiteral("02"), QStringLiteral("999")}};

    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        const QByteArray key = QByteArray::number(round) + kKey.mid(1);
        QList<Call> calls;
        for (int i = 0; i < 24; ++i)
            calls << Call{(i / 2) % 2 ? one->port() : two->port(), historyBody(handhelds[i % 2])};
        const QList<QJsonObject> answers = postAtOnce(calls, key);
        QList<qint64> entries[2];
        int refused[2] = {0, 0};
        for (int i = 0; i < answers.size(); ++i) {
            const QJsonObject &answer = answers.at(i);
            if (answer.contains(QStringLiteral("result"))) {
                QVERIFY2(resultOf(answer).value(QStringLiteral("ok")).toBool(), QJsonDocument(answer).toJson().constData());
                entries[i % 2] << resultOf(answer).value(QStringLiteral("entry")).toInteger();
            } else {
                QCOMPARE(errorOf(answer).value(QStringLiteral("code")).toInt(), -32602);
                ++refused[i % 2];
            }
        }
        // Who won is the database's choice; that exactly one did, and only
        // its calls were answered ok, is not.
        const int winner = entries[0].isEmpty() ? 1 : 0;
        QCOMPARE(entries[winner].size(), 12);
        QCOMPARE(QSet<qint64>(entries[winner].begin(), entries[winner].end()).size(), 1);
        QCOMPARE(refused[winner], 0);
        QCOMPARE(entries[1 - winner].size(), 0);
        QCOMPARE(refused[1 - winner], 12);
        QSqlQuery row(site->db());
        row.prepare(QStringLiteral("SELECT NRHISTORICO, CDFILIAL, CDPALM FROM HISTORICO_PALM WHERE CDIDEMPOTENCIA = :K"));
        row.bindValue(QStringLiteral(":K"), QString::fromLatin1(key));
        QVERIFY(row.exec() && row.next());
        QCOMPARE(row.value(0).toLongLong(), entries[winner].first());
        QCOMPARE(row.value(1).toString(), handhelds[winner].branch);
        QCOMPARE(row.value(2).toString(), handhelds[winner].palm);
    }
    QCOMPARE(site->historyCount(), kRounds);
}

// A database made before the key existed: the server adds the column when
// it starts, keeps every row, and keys work from then on.
void TstHistoryKey::olderTableGainsTheKeyWithItsRows()
{
    QFETCH(QString, driver);
    const auto site = Site::create(driver);
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    makeOlderTable(*site);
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

void TstHistoryKey::serversStartTogether_data()
{
    QTest::addColumn<QString>("before"); // what the database holds before the servers start
    QTest::newRow("an older table") << QStringLiteral("older");
    QTest::newRow("no tables at all") << QStringLiteral("empty");
    QTest::newRow("the tables as they are") << QStringLiteral("current");
}

// Several servers starting at once on one PostgreSQL, whatever the tables
// were: every one starts (none trips over another's CREATE or ALTER), the
// older rows are kept, the table ends up whole, and PostgreSQL's notices
// stay out of their lines. Tried several times, as a collision needs the
// starts to cross.
void TstHistoryKey::serversStartTogether()
{
    QFETCH(QString, before);
    const auto site = Site::create(QStringLiteral("QPSQL"));
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (before == QLatin1String("older")) {
            makeOlderTable(*site);
        } else if (before == QLatin1String("empty")) {
            QSqlQuery q(site->db());
            QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS HISTORICO_PALM")));
            QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS PALM")));
        }
        std::vector<std::unique_ptr<ServerProcess>> servers;
        for (int i = 0; i < 4; ++i) {
            servers.push_back(std::make_unique<ServerProcess>());
            servers.back()->launch(*site);
        }
        for (const auto &server : servers) {
            QString error;
            QVERIFY2(server->waitUntilListening(&error), qPrintable(QStringLiteral("attempt %1: %2").arg(attempt).arg(error)));
        }
        for (const auto &server : servers) {
            server->terminate();
            QVERIFY(server->process().waitForFinished(20000));
            QCOMPARE(server->process().exitCode(), 0);
            const QByteArray said = server->process().readAllStandardError();
            QVERIFY2(!said.contains("NOTICE") && !said.contains("notice"), said.constData());
        }
        QCOMPARE(postgresColumns(site->db(), QStringLiteral("HISTORICO_PALM")).filter(QStringLiteral("CDIDEMPOTENCIA")),
                 QStringList{QStringLiteral("CDIDEMPOTENCIA VARCHAR(64) NULL")});
        QCOMPARE(postgresIndexes(site->db(), QStringLiteral("HISTORICO_PALM"))
                     .filter(QStringLiteral("UNIQUE INDEX xhistorico_palm_idempotencia"), Qt::CaseInsensitive).size(), 1);
        QCOMPARE(site->historyCount(), before == QLatin1String("older") ? 2 : 0);
    }
}

// A report holds HISTORICO_PALM in a long read transaction: a server on
// the up-to-date table starts and records all the same, since a start that
// finds nothing missing changes nothing and takes no lock on the table (a
// lock of its own would queue behind the report past the server's wait).
void TstHistoryKey::startsWhileAReportReadsTheTable()
{
    const auto site = Site::create(QStringLiteral("QPSQL"));
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    QSqlDatabase report = site->db();
    QSqlQuery reading(report);
    QVERIFY(reading.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")));
    QVERIFY(reading.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM")));
    reading.finish();

    ServerProcess server;
    QString error;
    QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
    const auto net = connectTo(server.port());
    QCOMPARE(record(*net, kKey).toMap().value(QStringLiteral("ok")), QVariant(true));
    // The report is still under way, and sees the table as it began.
    QVERIFY(reading.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM")) && reading.next());
    QCOMPARE(reading.value(0).toInt(), 0);
    QVERIFY(reading.exec(QStringLiteral("COMMIT")));
    QCOMPARE(site->historyCount(), 1);
}

// A statement that fails before it runs (here: its table locked by another
// session past the server's wait, so that preparing it times out) is
// answered with the database's own words for that failure, not with those
// of a statement that was never meant; the next call records.
void TstHistoryKey::failedStatementTellsItsOwnError()
{
    const auto site = Site::create(QStringLiteral("QPSQL"));
    if (!site)
        QSKIP("no test PostgreSQL server (run through CTest)");
    const auto server = startServer(*site);
    const auto net = connectTo(server->port());
    QSqlDatabase holder = site->db();
    QSqlQuery hold(holder);
    QVERIFY(hold.exec(QStringLiteral("BEGIN")));
    QVERIFY(hold.exec(QStringLiteral("LOCK TABLE HISTORICO_PALM IN ACCESS EXCLUSIVE MODE")));
    // What PostgreSQL says of this failure, in the language it was set up
    // with: the wait ends on the lock's time-out or the statement's,
    // whichever PostgreSQL counts first.
    QStringList ownWords;
    for (const char *bound : {"SET lock_timeout = 200", "SET statement_timeout = 200"}) {
        const QString name = QStringLiteral("own-words");
        {
            QSqlDatabase other = ped::host::openHostDatabase(site->config(), name, 60000);
            QSqlQuery waiting(other);
            QVERIFY(waiting.exec(QLatin1String(bound)));
            QVERIFY(!waiting.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM")));
            ownWords << ped::host::databaseErrorText(waiting.lastError(), other);
        }
        ped::host::closeHostDatabase(name);
    }
    QVERIFY(!ownWords.contains(QStringLiteral(".")));

    const QVariantMap answer = record(*net, kKey).toMap();
    QCOMPARE(answer.value(QStringLiteral("ok")), QVariant(false));
    const QString message = answer.value(QStringLiteral("message")).toString();
    const QString prefix = QStringLiteral("O banco de dados recusou o registro do histórico: ");
    QVERIFY2(message.startsWith(prefix + ownWords.at(0)) || message.startsWith(prefix + ownWords.at(1)),
             qPrintable(message + QLatin1Char('|') + ownWords.join(QLatin1Char('|'))));
    QVERIFY2(!message.contains(QStringLiteral("syntax")), qPrintable(message));
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(site->historyCount(), 0);
    QCOMPARE(record(*net, kKey).toMap().value(QStringLiteral("ok")), QVariant(true));
    QCOMPARE(site->historyCount(), 1);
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
