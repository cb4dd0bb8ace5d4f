// The application server and its client, end to end: the real
// ped06300-server on a loopback port, TNetConnection and CheckResultServ
// talking to it, and the rows it leaves in HISTORICO_PALM (SQLite and
// PostgreSQL); hostile and slow clients on raw sockets; the token and TLS.
//
// The certificates in tls/ were made once with
//   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 36500 ...
// servidor, renovado and estranho (no key kept) for localhost and 127.0.0.1,
// outro-nome for outro.exemplo only.
#include "server_site.h"
#include "../support/connection_crowd.h"

#include "host/check_result_serv.h"
#include "host/event_guard.h"
#include "host/host_context.h"
#include "host/host_routines.h"
#include "host/message_presenter.h"
#include "host/net_connection.h"
#include "host/operation_error.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ped::host;
using server_test::ServerProcess;
using server_test::Site;

namespace {

const QString kObject = QStringLiteral("PED06300.RDMIMPPALM");
const QString kImportOk = QStringLiteral("Importação de pedido(s) realizada com sucesso.");

struct RawAnswer {
    int status = 0;
    QJsonObject body;
};

// One HTTP request as any client could send it, for the requests that
// TNetConnection never makes.
RawAnswer rawRequest(int port, const QByteArray &verb, const QString &path, const QByteArray &body)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(20000);
    RawAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

QByteArray call(const QString &method, const QJsonArray &params, const QJsonValue &id = 7)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("method"), method},
                                     {QStringLiteral("params"), params},
                                     {QStringLiteral("id"), id}})
        .toJson(QJsonDocument::Compact);
}

QJsonArray goodArguments()
{
    return {QStringLiteral("01"), QStringLiteral("007"), kImportOk, QStringLiteral("2026-03-09T14:05:30"),
            QStringLiteral("1"), QStringLiteral("0")};
}

// A port with nobody behind it: bound once by us, then let go.
int deadPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("cannot find a free port");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Points the connection at a loopback port the way the screen does: through
// BeforeConnect.
void aimAt(TNetConnection &net, int port)
{
    net.SetServerName(kObject);
    net.SetBeforeConnect([port](QObject *sender) {
        auto *connection = static_cast<TNetConnection *>(sender);
        connection->SetHost(QStringLiteral("127.0.0.1"));
        connection->SetPort(port);
    });
}

void connectTo(TNetConnection &net, int port)
{
    aimAt(net, port);
    net.SetConnected(true);
}

// The test certificates and keys.
QString tlsFile(const QString &name) { return QStringLiteral(PED_TLS_DIR "/") + name; }

// An HTTP request as bytes on a raw socket, for what no well-behaved client
// sends. Reads until the answer is complete, the server closes, or 10 s.
QByteArray rawHttp(int port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(bytes);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const auto match = length.match(QString::fromLatin1(answer.left(end)));
        if (match.hasMatch() && answer.size() >= end + 4 + match.captured(1).toInt())
            break;
    }
    return answer + socket.readAll();
}

int statusOf(const QByteArray &answer) { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }

QByteArray chunked(const QByteArray &body, int piece)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

QByteArray postHead(const QByteArray &headers)
{
    return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers + "\r\n";
}

QVariantList historyArguments()
{
    return {QStringLiteral("01"), QStringLiteral("007"), kImportOk, QDateTime::currentDateTime(), QStringLiteral("1"),
            QStringLiteral("0")};
}

// A whole history call as bytes, its message marked with `n`.
std::string historyRequest(int n)
{
    QJsonArray args = goodArguments();
    args.replace(2, QStringLiteral("chamada %1").arg(n));
    const QByteArray body = call(kObject + QStringLiteral(".GravaHistorico"), args);
    return (postHead("Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body).toStdString();
}

// The answer to one request on a raw connection: its headers and as much
// body as they announce, or what came before the server closed (or the
// socket's own 10 s bound ran out).
QByteArray readAnswer(int fd)
{
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, n);
        const qsizetype end = answer.indexOf("\r\n\r\n");
        const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const auto match = length.match(QString::fromLatin1(answer.left(end)));
        if (end >= 0 && match.hasMatch() && answer.size() >= end + 4 + match.captured(1).toInt())
            break;
    }
    return answer;
}

// Waits until the server has written `text` on standard error (20 s at
// most), keeping what it wrote in `log`.
bool waitForLog(QProcess &process, QByteArray &log, const QByteArray &text)
{
    QElapsedTimer clock;
    clock.start();
    while (!log.contains(text) && clock.elapsed() < 20000) {
        process.waitForReadyRead(100);
        log += process.readAllStandardError();
    }
    return log.contains(text);
}

// A client set up with a token and a certificate to trust (names of tls/
// without ".pem"; empty: plain HTTP), pointed at `port`.
void aimWith(TNetConnection &net, int port, const QString &token, const QString &trusted)
{
    net.SetToken(token);
    net.SetTlsCaFile(trusted.isEmpty() ? QString() : QStringLiteral(PED_TLS_DIR "/") + trusted + QStringLiteral(".pem"));
    aimAt(net, port);
}

// Connects, records one history entry, and finds it in the database.
void connectsAndRecordsOne(TNetConnection &net, const Site &site)
{
    net.SetConnected(true);
    QVERIFY(CheckResultServ(net.Call(QStringLiteral("GravaHistorico"), historyArguments()), true, 0).toLongLong() > 0);
    QCOMPARE(site.historyCount(), 1);
}

} // namespace

class TestAppServer : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingPresenter> m_presenter;
    // One server for the refused requests, which must leave it serving.
    std::unique_ptr<Site> m_sharedSite;
    std::unique_ptr<ServerProcess> m_shared;

    void addDrivers()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("sqlite") << QStringLiteral("QSQLITE");
        QTest::newRow("postgres") << QStringLiteral("QPSQL");
    }

private slots:
    void initTestCase()
    {
        m_sharedSite = Site::create(QStringLiteral("QSQLITE"));
        m_shared = std::make_unique<ServerProcess>();
        QString error;
        QVERIFY2(m_shared->start(*m_sharedSite, {}, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_shared.reset();
        m_sharedSite.reset();
    }

    void init()
    {
        m_presenter = std::make_shared<RecordingPresenter>();
        setPresenter(m_presenter);
        clearHostConfig();
    }

    void recordsEveryArgument_data() { addDrivers(); }
    void recordsEveryArgument()
    {
        QFETCH(QString, driver);
        auto site = Site::create(driver);
        if (!site)
            QSKIP("no test PostgreSQL server (run through CTest)");
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));

        TNetConnection net;
        net.SetThrowException(false);
        connectTo(net, server.port());
        QVERIFY(net.Connected());

        const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 30));
        const QVariant answer = net.Call(QStringLiteral("GravaHistorico"),
                                         {QStringLiteral("01"), QStringLiteral("007"), kImportOk, when,
                                          QStringLiteral("1"), QStringLiteral("0")});
        const QVariant entry = CheckResultServ(answer, true, 0);
        QVERIFY(m_presenter->messages().isEmpty());

        QSqlQuery row(site->db());
        row.prepare(QStringLiteral("SELECT CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2, DTGRAVACAO"
                                   " FROM HISTORICO_PALM WHERE NRHISTORICO = :P_NRHISTORICO"));
        row.bindValue(QStringLiteral(":P_NRHISTORICO"), entry.toLongLong());
        QVERIFY2(row.exec(), qPrintable(row.lastError().text()));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toString(), QStringLiteral("01"));
        QCOMPARE(row.value(1).toString(), QStringLiteral("007"));
        QCOMPARE(row.value(2).toString(), kImportOk);
        QCOMPARE(row.value(3).toString(), QStringLiteral("2026-03-09T14:05:30"));
        QCOMPARE(row.value(4).toString(), QStringLiteral("1"));
        QCOMPARE(row.value(5).toString(), QStringLiteral("0"));
        QVERIFY(QDateTime::fromString(row.value(6).toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).isValid());
        QCOMPARE(site->historyCount(), 1);

        // The operator's listing shows the same entry.
        QProcess history;
        history.start(QStringLiteral(PED_SERVER_EXE),
                      {QStringLiteral("history"), QStringLiteral("--config"), site->folder(), QStringLiteral("--limit"),
                       QStringLiteral("5")});
        QVERIFY(history.waitForFinished(20000));
        QCOMPARE(history.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(history.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2); // header + the entry
        const QStringList cells = lines.at(1).split(QLatin1Char('\t'));
        QCOMPARE(cells.value(0), entry.toString());
        QCOMPARE(cells.value(2), QStringLiteral("007"));
        QCOMPARE(cells.value(3), QStringLiteral("2026-03-09T14:05:30"));
        QCOMPARE(cells.value(7), kImportOk);
    }

    void recordsCharactersNotUnits_data() { addDrivers(); }
    void recordsCharactersNotUnits()
    {
        QFETCH(QString, driver);
        auto site = Site::create(driver);
        if (!site)
            QSKIP("no test PostgreSQL server (run through CTest)");
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));

        // 200 characters outside the basic plane: 400 UTF-16 units, 800 bytes.
        const QString message = QString::fromUtf8("\xF0\x9F\x93\xB1").repeated(199) + QStringLiteral("é");
        QJsonArray args = goodArguments();
        args.replace(2, message);
        const RawAnswer answer = rawRequest(server.port(), "POST", QStringLiteral("/rpc"),
                                            call(kObject + QStringLiteral(".GravaHistorico"), args));
        QCOMPARE(answer.status, 200);
        QVERIFY2(answer.body.value(QLatin1String("result")).toObject().value(QLatin1String("ok")).toBool(),
                 QJsonDocument(answer.body).toJson().constData());
        QSqlQuery row(site->db());
        QVERIFY(row.exec(QStringLiteral("SELECT DSMENSAGEM FROM HISTORICO_PALM")) && row.next());
        QCOMPARE(row.value(0).toString(), message);
    }

    // What stops a start, said in Portuguese with what to do, and its exit
    // code: 2 for what must change before the server can run (the command
    // line, host.ini and the files it names: the unit does not restart on
    // it), 1 for what another try may find gone (a port in use, a database
    // that does not answer). check-config says the same of host.ini, by the
    // same checks, and knows nothing of ports and databases.
    void startupRefusals_data()
    {
        QTest::addColumn<QString>("setup"); // what is wrong with the start
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("checked"); // check-config's exit code; -1: no host.ini to check
        QTest::newRow("no folder given") << "no-config" << 2 << "falta --config" << -1;
        QTest::newRow("no host.ini") << "empty-folder" << 2 << "Arquivo de configuração não encontrado" << 2;
        QTest::newRow("port out of range") << "port-70000" << 2 << "--port" << -1;
        QTest::newRow("port taken") << "port-taken" << 1 << "já está em uso por outro programa" << 0;
        QTest::newRow("database unreachable") << "dead-database" << 1 << "Não foi possível abrir o banco de dados" << 0;
        QTest::newRow("database file that is no database") << "not-a-database" << 1 << "não é um banco de dados SQLite" << 0;
        QTest::newRow("database folder that cannot be made") << "database-under-a-file" << 1
                                                             << "não existe e não pôde ser criada" << 0;
        QTest::newRow("unknown option") << "unknown-option" << 2 << "opção desconhecida --porta" << -1;
        QTest::newRow("option without its value") << "no-value" << 2 << "falta o valor de --port" << -1;
        QTest::newRow("value given to a switch") << "switch-value" << 2 << "a opção --verbose não leva valor" << -1;
        QTest::newRow("stray argument") << "stray" << 2 << "argumento inesperado" << -1;
        QTest::newRow("beyond loopback without token and TLS") << "exposed" << 2 << "fora do loopback" << 2;
        QTest::newRow("TLS key without certificate") << "key-alone" << 2 << "tls_cert" << 2;
        QTest::newRow("certificate that is not there") << "missing-cert" << 2 << "arquivo não encontrado" << 2;
        QTest::newRow("key of another certificate") << "wrong-key" << 2 << "não é a do certificado" << 2;
        QTest::newRow("key that is no key") << "certificate-as-key" << 2
                                            << "não contém uma chave privada PEM sem senha (-----BEGIN PRIVATE KEY-----); "
                                               "corrija [server] tls_key em" << 2;
        QTest::newRow("certificate that is no certificate") << "key-as-certificate" << 2
                                                            << "não contém um certificado PEM" << 2;
    }
    void startupRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(int, checked);
        QTemporaryDir folder;
        QTcpServer taken;
        QStringList args = {QStringLiteral("--config"), folder.path()};
        HostConfig config;
        config.folder = folder.path();
        config.branch = QStringLiteral("01");
        config.database.database = QStringLiteral("host.db");
        if (setup == QLatin1String("no-config")) {
            args.clear();
        } else if (setup == QLatin1String("port-70000")) {
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("70000");
        } else if (setup == QLatin1String("port-taken")) {
            QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
            config.save();
            args << QStringLiteral("--port") << QString::number(taken.serverPort());
        } else if (setup == QLatin1String("unknown-option")) {
            config.save();
            args << QStringLiteral("--porta") << QStringLiteral("0");
        } else if (setup == QLatin1String("no-value")) {
            config.save();
            args << QStringLiteral("--port");
        } else if (setup == QLatin1String("switch-value")) {
            config.save();
            args << QStringLiteral("--verbose=sim");
        } else if (setup == QLatin1String("stray")) {
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("agora");
        } else if (setup == QLatin1String("exposed")) {
            config.serverHost = QStringLiteral("0.0.0.0");
            config.save();
        } else if (QStringList{QStringLiteral("key-alone"), QStringLiteral("missing-cert"), QStringLiteral("wrong-key"),
                               QStringLiteral("certificate-as-key"), QStringLiteral("key-as-certificate")}.contains(setup)) {
            const bool alone = setup == QLatin1String("key-alone");
            config.serverTlsCert = alone ? QString()
                : setup == QLatin1String("missing-cert") ? folder.filePath(QStringLiteral("nao-ha.pem"))
                : setup == QLatin1String("key-as-certificate") ? tlsFile(QStringLiteral("servidor.key"))
                                                                : tlsFile(QStringLiteral("servidor.pem"));
            config.serverTlsKey = tlsFile(setup == QLatin1String("wrong-key") ? QStringLiteral("outro-nome.key")
                                          : setup == QLatin1String("certificate-as-key") ? QStringLiteral("servidor.pem")
                                                                                          : QStringLiteral("servidor.key"));
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("0");
        } else if (setup == QLatin1String("dead-database")) {
            config.database.driver = QStringLiteral("QPSQL");
            config.database.host = QStringLiteral("127.0.0.1");
            config.database.port = deadPort();
            config.database.database = QStringLiteral("ped06300");
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("0");
        } else if (setup == QLatin1String("not-a-database")) {
            QFile garbage(folder.filePath(QStringLiteral("host.db")));
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(8192, 'x'));
            garbage.close();
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("0");
        } else if (setup == QLatin1String("database-under-a-file")) {
            QFile file(folder.filePath(QStringLiteral("arquivo")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            config.database.database = QStringLiteral("arquivo/host.db");
            config.save();
            args << QStringLiteral("--port") << QStringLiteral("0");
        }
        QProcess server;
        server.start(QStringLiteral(PED_SERVER_EXE), args);
        QVERIFY(server.waitForFinished(30000));
        const QString err = QString::fromUtf8(server.readAllStandardError());
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), exitCode);
        QVERIFY2(err.contains(said), qPrintable(err));
        QVERIFY(!server.readAllStandardOutput().contains("ouvindo"));
        // The libraries' own words never reach the operator.
        for (const char *english : {"Address already in use", "routines", "file is not a database", "unable to open"})
            QVERIFY2(!err.contains(QLatin1String(english)), qPrintable(err));

        if (checked < 0)
            return;
        QProcess check;
        check.start(QStringLiteral(PED_SERVER_EXE), {QStringLiteral("check-config"), QStringLiteral("--config"), folder.path()});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitCode(), checked);
        if (checked == 0) {
            QVERIFY(check.readAllStandardOutput().contains("configuração aceita: " + config.hostFile().toUtf8()));
        } else {
            const QString checkSaid = QString::fromUtf8(check.readAllStandardError());
            QCOMPARE(checkSaid, err);
        }
    }

    void refusesBadRequests_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");

        const QString record = kObject + QStringLiteral(".GravaHistorico");
        auto without = [](int index) {
            QJsonArray a = goodArguments();
            a.removeAt(index);
            return a;
        };
        auto replaced = [](int index, const QJsonValue &value) {
            QJsonArray a = goodArguments();
            a.replace(index, value);
            return a;
        };
        QJsonArray seven = goodArguments();
        seven.append(QStringLiteral("x"));

        QTest::newRow("bad json") << QByteArray("POST") << "/rpc" << QByteArray("{\"jsonrpc\":\"2.0\",") << 200 << -32700;
        QTest::newRow("empty body") << QByteArray("POST") << "/rpc" << QByteArray() << 200 << -32700;
        QTest::newRow("not an object") << QByteArray("POST") << "/rpc" << QByteArray("42") << 200 << -32600;
        QTest::newRow("text at the top") << QByteArray("POST") << "/rpc" << QByteArray("\"oi\"") << 200 << -32600;
        QTest::newRow("batch") << QByteArray("POST") << "/rpc" << ("[" + call(record, goodArguments()) + "]") << 200 << -32600;
        QTest::newRow("no version") << QByteArray("POST") << "/rpc"
                                    << QByteArray("{\"method\":\"PED06300.RDMIMPPALM.Ping\",\"id\":1}") << 200 << -32600;
        QTest::newRow("unknown object") << QByteArray("POST") << "/rpc" << call(QStringLiteral("PED06300.OUTRO.GravaHistorico"), goodArguments()) << 200 << -32601;
        QTest::newRow("unknown method") << QByteArray("POST") << "/rpc" << call(kObject + QStringLiteral(".ApagaHistorico"), goodArguments()) << 200 << -32601;
        QTest::newRow("five arguments") << QByteArray("POST") << "/rpc" << call(record, without(5)) << 200 << -32602;
        QTest::newRow("seven arguments") << QByteArray("POST") << "/rpc" << call(record, seven) << 200 << -32602;
        QTest::newRow("number for text") << QByteArray("POST") << "/rpc" << call(record, replaced(1, 7)) << 200 << -32602;
        QTest::newRow("date with blank") << QByteArray("POST") << "/rpc" << call(record, replaced(3, QStringLiteral("2026-03-09 14:05:30"))) << 200 << -32602;
        QTest::newRow("no such day") << QByteArray("POST") << "/rpc" << call(record, replaced(3, QStringLiteral("2026-02-30T10:00:00"))) << 200 << -32602;
        QTest::newRow("code too long") << QByteArray("POST") << "/rpc" << call(record, replaced(1, QStringLiteral("0007"))) << 200 << -32602;
        QTest::newRow("empty branch") << QByteArray("POST") << "/rpc" << call(record, replaced(0, QString())) << 200 << -32602;
        QTest::newRow("blank code") << QByteArray("POST") << "/rpc" << call(record, replaced(1, QStringLiteral("   "))) << 200 << -32602;
        QTest::newRow("tab in message") << QByteArray("POST") << "/rpc" << call(record, replaced(2, QStringLiteral("a\t7\tb"))) << 200 << -32602;
        QTest::newRow("line end in branch") << QByteArray("POST") << "/rpc" << call(record, replaced(0, QStringLiteral("01\n99"))) << 200 << -32602;
        QTest::newRow("NUL in param") << QByteArray("POST") << "/rpc" << call(record, replaced(5, QString(QChar(0)))) << 200 << -32602;
        QTest::newRow("line separator in message") << QByteArray("POST") << "/rpc" << call(record, replaced(2, QStringLiteral("a\u2028b"))) << 200 << -32602;
        // A "\ud800" escape is valid JSON but no character: refused, not stored mangled.
        QTest::newRow("lone surrogate in message")
            << QByteArray("POST") << "/rpc"
            << call(record, replaced(2, QStringLiteral("lote @@"))).replace("@@", "\\ud800") << 200 << -32602;
        QTest::newRow("lone surrogate in branch")
            << QByteArray("POST") << "/rpc"
            << call(record, replaced(0, QStringLiteral("@@"))).replace("@@", "\\udc00") << 200 << -32602;
        QTest::newRow("right-to-left override in message") << QByteArray("POST") << "/rpc" << call(record, replaced(2, QStringLiteral("ok \u202Eodartsiger"))) << 200 << -32602;
        QTest::newRow("isolate in code") << QByteArray("POST") << "/rpc" << call(record, replaced(1, QStringLiteral("0\u20667"))) << 200 << -32602;
        QTest::newRow("escape in message") << QByteArray("POST") << "/rpc" << call(record, replaced(2, QStringLiteral("\x1b[2J"))) << 200 << -32602;
        QTest::newRow("201 characters of message") << QByteArray("POST") << "/rpc"
                                                   << call(record, replaced(2, QString::fromUtf8("\xF0\x9F\x93\xB1").repeated(201))) << 200 << -32602;
        QTest::newRow("named arguments") << QByteArray("POST") << "/rpc"
                                         << QByteArray("{\"jsonrpc\":\"2.0\",\"method\":\"PED06300.RDMIMPPALM.GravaHistorico\",\"params\":{\"a\":1},\"id\":1}")
                                         << 200 << -32602;
        QTest::newRow("GET") << QByteArray("GET") << "/rpc" << QByteArray() << 405 << -32600;
        QTest::newRow("PUT") << QByteArray("PUT") << "/rpc" << call(record, goodArguments()) << 405 << -32600;
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/rpc" << QByteArray() << 405 << -32600;
        QTest::newRow("another verb") << QByteArray("PROPFIND") << "/rpc" << QByteArray() << 405 << -32600;
        QTest::newRow("other path") << QByteArray("POST") << "/historico" << call(record, goodArguments()) << 404 << -32600;
        QTest::newRow("oversized") << QByteArray("POST") << "/rpc"
                                   << call(record, replaced(2, QString(100 * 1024, QLatin1Char('x')))) << 413 << -32600;
    }
    void refusesBadRequests()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, code);
        QVERIFY(m_shared->running());
        const int before = m_sharedSite->historyCount();

        const RawAnswer answer = rawRequest(m_shared->port(), verb, path, body);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body.value(QLatin1String("jsonrpc")).toString(), QStringLiteral("2.0"));
        const QJsonObject error = answer.body.value(QLatin1String("error")).toObject();
        QCOMPARE(error.value(QLatin1String("code")).toInt(), code);
        QVERIFY(!error.value(QLatin1String("message")).toString().isEmpty());
        QVERIFY(!answer.body.contains(QLatin1String("result")));
        QCOMPARE(m_sharedSite->historyCount(), before);

        // Still serving: a good call right after is recorded.
        QVERIFY(m_shared->running());
        const RawAnswer good = rawRequest(m_shared->port(), "POST", QStringLiteral("/rpc"),
                                          call(kObject + QStringLiteral(".GravaHistorico"), goodArguments(), QStringLiteral("depois")));
        QCOMPARE(good.status, 200);
        QCOMPARE(good.body.value(QLatin1String("id")).toString(), QStringLiteral("depois"));
        QCOMPARE(good.body.value(QLatin1String("result")).toObject().value(QLatin1String("ok")).toBool(), true);
        QCOMPARE(m_sharedSite->historyCount(), before + 1);
    }

    // What no well-behaved client sends, on a raw socket: answered with the
    // status, never guessed at, and nothing recorded (but for the sound
    // chunked call at the end).
    void refusesLenientHttp_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("recorded");
        const QByteArray body = call(kObject + QStringLiteral(".GravaHistorico"), goodArguments());
        const QByteArray length = QByteArray::number(body.size());
        QTest::newRow("two equal Content-Length")
            << postHead("Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n") + body << 400 << 0;
        QTest::newRow("two different Content-Length")
            << postHead("Content-Length: " + length + "\r\nContent-Length: 2\r\n") + body << 400 << 0;
        QTest::newRow("Content-Length as a list") << postHead("Content-Length: " + length + ", " + length + "\r\n") + body << 400 << 0;
        QTest::newRow("non-numeric Content-Length") << postHead("Content-Length: cem\r\n") + body << 400 << 0;
        QTest::newRow("header line without colon")
            << postHead("X-Sem-Dois-Pontos\r\nContent-Length: " + length + "\r\n") + body << 400 << 0;
        QTest::newRow("length and chunked both")
            << postHead("Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n") + chunked(body, 16) << 400 << 0;
        // Refused on the headers alone: the body is never sent here.
        QTest::newRow("length over the limit") << postHead("Content-Length: 100000\r\n") << 413 << 0;
        QTest::newRow("chunked over the limit")
            << postHead("Transfer-Encoding: chunked\r\n") + chunked(QByteArray(70 * 1024, 'x'), 4096) << 413 << 0;
        QTest::newRow("chunked call within the limit") << postHead("Transfer-Encoding: chunked\r\n") + chunked(body, 16) << 200 << 1;
    }
    void refusesLenientHttp()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(int, recorded);
        const int before = m_sharedSite->historyCount();
        const QByteArray answer = rawHttp(m_shared->port(), request);
        QCOMPARE(statusOf(answer), status);
        const QJsonObject body = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        QCOMPARE(body.contains(QLatin1String("error")), status != 200);
        QCOMPARE(m_sharedSite->historyCount(), before + recorded);
        QVERIFY(m_shared->running());
    }

    // A body sent in chunks is stopped at the limit too: the server answers
    // 413 and does not take in the rest of a 100 MB upload. A plain socket:
    // the answer stays readable after the server has hung up on the rest,
    // which a Qt socket throws away once its write fails.
    void hugeChunkedBodyIsCutShort()
    {
        const qint64 huge = 100LL * 1024 * 1024;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        const timeval bound{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_shared->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

        QByteArray head = postHead("Transfer-Encoding: chunked\r\n");
        QCOMPARE(::send(fd, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        const QByteArray piece = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, 'x') + "\r\n";
        qint64 sent = 0;
        QByteArray answer;
        char buffer[4096];
        while (sent < huge && !answer.contains("\r\n\r\n")) {
            const ssize_t n = ::send(fd, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break; // the server hung up
            sent += n;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                answer.append(buffer, got);
        }
        for (ssize_t got; !answer.contains("\r\n\r\n") && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, got);
        ::close(fd);
        QCOMPARE(statusOf(answer), 413);
        // What went in is what the two sockets' buffers hold, not the upload.
        QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes went in before the refusal").arg(sent)));
        QVERIFY(m_shared->running());
    }

    // Two hundred connections that say nothing and twenty that trickle one
    // byte at a time, from eleven other client addresses (each within its
    // own share of connections): a good call is still answered within its
    // client's own bound, and the server drops the idle ones and the
    // trickling ones at their deadlines.
    void idleAndSlowClientsNeverStarveACall()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        std::vector<std::unique_ptr<QTcpSocket>> idle, slow;
        for (int i = 0; i < 220; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(i < 200 ? QStringLiteral("127.0.0.%1").arg(10 + i % 10) : QStringLiteral("127.0.0.9"))));
            socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.port()));
            QVERIFY(socket->waitForConnected(10000));
            (i < 200 ? idle : slow).push_back(std::move(socket));
        }
        const QByteArray trickle = postHead("Content-Length: 2\r\n") + "{}";
        qsizetype at = 0;
        auto drip = [&] {
            for (auto &socket : slow)
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(trickle.mid(at % trickle.size(), 1));
                    socket->flush();
                }
            ++at;
        };
        drip();

        TNetConnection net;
        net.SetTimeoutMs(3000);
        connectTo(net, server.port());
        QVERIFY(CheckResultServ(net.Call(QStringLiteral("GravaHistorico"), historyArguments()), true, 0).toLongLong() > 0);
        QCOMPARE(site->historyCount(), 1);

        QElapsedTimer clock;
        clock.start();
        auto open = [](const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
            return std::count_if(sockets.begin(), sockets.end(),
                                 [](const auto &s) { return s->state() != QAbstractSocket::UnconnectedState; });
        };
        while ((open(idle) > 0 || open(slow) > 0) && clock.elapsed() < 15000) {
            QTest::qWait(300); // a byte every 300 ms: the request never ends within the deadline
            drip();
        }
        QCOMPARE(open(idle), 0);
        QCOMPARE(open(slow), 0);
        for (auto &socket : slow)
            QVERIFY2(socket->readAll().isEmpty(), "a request that never ended got an answer");
        QCOMPARE(site->historyCount(), 1);
        QVERIFY(server.running());
    }

    // SIGTERM with a trickling client, an idle one and a body that never
    // comes: none of them holds the server, which exits cleanly (how fast is
    // bench_server's to measure).
    void stopsPromptlyWhateverClientsDo()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        QTcpSocket idle, trickling, bodiless;
        for (QTcpSocket *socket : {&idle, &trickling, &bodiless}) {
            socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.port()));
            QVERIFY(socket->waitForConnected(10000));
        }
        trickling.write("PO");
        bodiless.write(postHead("Content-Length: 500\r\n") + "{\"jsonrpc\"");
        QVERIFY(trickling.waitForBytesWritten(5000) && bodiless.waitForBytesWritten(5000));
        QTest::qWait(200);

        server.terminate();
        QVERIFY(server.process().waitForFinished(20000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(server.process().readAllStandardOutput().contains("ped06300-server: encerrado"));
    }

    // SIGHUP reads host.ini again: from then on its new token and TLS files
    // hold, and a client with the old ones is refused.
    void reloadTakesNewTokenAndTls_data()
    {
        QTest::addColumn<QString>("oldToken");
        QTest::addColumn<QString>("oldCertificate"); // empty: plain HTTP
        QTest::addColumn<QString>("newToken");
        QTest::addColumn<QString>("newCertificate");
        QTest::addColumn<QString>("said"); // what the reload line says
        QTest::newRow("a new token") << "antigo" << "" << "novo" << "" << "HTTP, com token";
        QTest::newRow("a token where there was none") << "" << "" << "novo" << "" << "HTTP, com token";
        QTest::newRow("a new certificate") << "antigo" << "servidor" << "antigo" << "renovado" << "HTTPS, com token";
        QTest::newRow("TLS where there was none") << "antigo" << "" << "antigo" << "servidor" << "HTTPS, com token";
        QTest::newRow("plain HTTP again") << "antigo" << "servidor" << "antigo" << "" << "HTTP, com token";
    }
    void reloadTakesNewTokenAndTls()
    {
        QFETCH(QString, oldToken);
        QFETCH(QString, oldCertificate);
        QFETCH(QString, newToken);
        QFETCH(QString, newCertificate);
        QFETCH(QString, said);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        auto use = [&](const QString &token, const QString &certificate) {
            site->configure([&](HostConfig &c) {
                c.serverToken = token;
                c.serverTlsCert = certificate.isEmpty() ? QString() : tlsFile(certificate + QStringLiteral(".pem"));
                c.serverTlsKey = certificate.isEmpty() ? QString() : tlsFile(certificate + QStringLiteral(".key"));
            });
        };
        use(oldToken, oldCertificate);
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        TNetConnection before;
        aimWith(before, server.port(), oldToken, oldCertificate);
        before.SetConnected(true);

        use(newToken, newCertificate);
        QByteArray log;
        ::kill(static_cast<pid_t>(server.process().processId()), SIGHUP);
        QVERIFY2(waitForLog(server.process(), log, "configuração recarregada: " + said.toUtf8()), log.constData());

        // The old settings no longer get in (the token: every new request;
        // the certificate: every new connection).
        TNetConnection old;
        aimWith(old, server.port(), oldToken, oldCertificate);
        QVERIFY_THROWS_EXCEPTION(ServerCallError, old.SetConnected(true));
        TNetConnection renewed;
        aimWith(renewed, server.port(), newToken, newCertificate);
        connectsAndRecordsOne(renewed, *site);
        QVERIFY(server.running());
    }

    // A reload does not drop a call under way: it is answered and recorded,
    // though its token is no longer the server's; the next call with that
    // token is refused.
    void reloadKeepsCallUnderWay()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([](HostConfig &c) { c.serverToken = QStringLiteral("antigo"); });
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {QStringLiteral("--verbose")}, &error), qPrintable(error));
        TNetConnection net;
        aimWith(net, server.port(), QStringLiteral("antigo"), QString());
        net.SetConnected(true);

        QSqlDatabase blocker = site->db();
        QSqlQuery lock(blocker);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
        // Once the call is under way: the new token and SIGHUP; once the
        // reload is in use, the table is let go. Runs inside the call's wait.
        bool reloaded = false, released = false;
        QByteArray log;
        QObject listener; // declared last: it goes first and takes the slot with it
        connect(&server.process(), &QProcess::readyReadStandardError, &listener, [&] {
            log += server.process().readAllStandardError();
            if (!reloaded && log.contains("chamada PED06300.RDMIMPPALM.GravaHistorico")) {
                reloaded = true;
                site->configure([](HostConfig &c) { c.serverToken = QStringLiteral("novo"); });
                ::kill(static_cast<pid_t>(server.process().processId()), SIGHUP);
            }
            if (reloaded && !released && log.contains("configuração recarregada")) {
                released = true;
                QSqlQuery release(blocker);
                release.exec(QStringLiteral("COMMIT"));
            }
        });
        const QVariant answer = net.Call(QStringLiteral("GravaHistorico"), historyArguments());
        QVERIFY(released);
        QVERIFY(CheckResultServ(answer, true, 0).toLongLong() > 0);
        QCOMPARE(site->historyCount(), 1);

        net.SetThrowException(false);
        QVERIFY_THROWS_EXCEPTION(HostError, net.Call(QStringLiteral("GravaHistorico"), historyArguments()));
        QCOMPARE(site->historyCount(), 1);
        QVERIFY(server.running());
    }

    // A host.ini the server cannot use is refused at the reload, with a
    // warning, and the server goes on with what it had.
    void refusedReloadKeepsServing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("key of another certificate") << "wrong-key" << "não é a do certificado";
        QTest::newRow("certificate that is not there") << "missing-cert" << "arquivo não encontrado";
        QTest::newRow("host.ini gone") << "no-host-ini" << "host.ini";
        QTest::newRow("no token any more, beyond loopback") << "exposed" << "fora do loopback o servidor exige token e TLS";
    }
    void refusedReloadKeepsServing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        // Beyond loopback (every interface, reached here on 127.0.0.1) the
        // server speaks TLS; on loopback plain HTTP.
        const bool exposed = fault == QLatin1String("exposed");
        const QString trusted = exposed ? QStringLiteral("servidor") : QString();
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([&](HostConfig &c) {
            c.serverToken = QStringLiteral("antigo");
            if (exposed) {
                c.serverHost = QStringLiteral("0.0.0.0");
                c.serverTlsCert = tlsFile(QStringLiteral("servidor.pem"));
                c.serverTlsKey = tlsFile(QStringLiteral("servidor.key"));
            }
        });
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));

        if (fault == QLatin1String("no-host-ini")) {
            QVERIFY(QFile::remove(site->config().hostFile()));
        } else if (exposed) {
            site->configure([](HostConfig &c) { c.serverToken.clear(); });
        } else {
            site->configure([&](HostConfig &c) {
                c.serverToken = QStringLiteral("novo");
                c.serverTlsCert = fault == QLatin1String("missing-cert") ? site->folder() + QStringLiteral("/nao-ha.pem")
                                                                         : tlsFile(QStringLiteral("servidor.pem"));
                c.serverTlsKey = tlsFile(QStringLiteral("outro-nome.key"));
                if (fault == QLatin1String("missing-cert"))
                    c.serverTlsKey = tlsFile(QStringLiteral("servidor.key"));
            });
        }
        QByteArray log;
        ::kill(static_cast<pid_t>(server.process().processId()), SIGHUP);
        QVERIFY2(waitForLog(server.process(), log, "recarga recusada"), log.constData());
        QVERIFY2(log.contains(said.toUtf8()), log.constData());
        QVERIFY(!log.contains("configuração recarregada"));

        TNetConnection old;
        aimWith(old, server.port(), QStringLiteral("antigo"), trusted);
        connectsAndRecordsOne(old, *site);
        TNetConnection renewed;
        aimWith(renewed, server.port(), exposed ? QString() : QStringLiteral("novo"), trusted);
        QVERIFY_THROWS_EXCEPTION(ServerCallError, renewed.SetConnected(true));
        QVERIFY(server.running());
    }

    // When standard error is the journal's stream (JOURNAL_STREAM names it,
    // as systemd sets it), each line carries its priority: <3> for what
    // stops the server, <4> for a refused call. Elsewhere lines are plain.
    void journalLinesCarryPriorities_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::newRow("standard error is the journal") << true;
        QTest::newRow("standard error is a pipe") << false;
    }
    void journalLinesCarryPriorities()
    {
        QFETCH(bool, journal);
        // The shell names its own standard error (a pipe to this test) as
        // the journal's stream, the way systemd names the journal's socket.
        const QString wrapper = journal ? QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" \"$@\"")
                                        : QStringLiteral("JOURNAL_STREAM=1:1 exec \"$0\" \"$@\"");
        const QString error = journal ? QStringLiteral("<3>ped06300-server: ") : QStringLiteral("ped06300-server: ");
        const QString warning = journal ? QStringLiteral("<4>ped06300-server: ") : QStringLiteral("ped06300-server: ");

        // What stops it: an address beyond loopback without token and TLS.
        auto refused = Site::create(QStringLiteral("QSQLITE"));
        refused->configure([](HostConfig &c) { c.serverHost = QStringLiteral("0.0.0.0"); });
        QProcess stopped;
        stopped.start(QStringLiteral("sh"), {QStringLiteral("-c"), wrapper, QStringLiteral(PED_SERVER_EXE),
                                             QStringLiteral("--config"), refused->folder()});
        QVERIFY(stopped.waitForFinished(20000));
        QCOMPARE(stopped.exitCode(), 2);
        const QString said = QString::fromUtf8(stopped.readAllStandardError());
        QVERIFY2(said.startsWith(error + QStringLiteral("recuso escutar em 0.0.0.0")), qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1); // its one line, not the usage

        // Refused calls: a wrong token, and arguments the history refuses.
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([](HostConfig &c) { c.serverToken = QStringLiteral("segredo"); });
        QProcess server;
        server.setProgram(QStringLiteral("sh"));
        server.setArguments({QStringLiteral("-c"), wrapper, QStringLiteral(PED_SERVER_EXE), QStringLiteral("--config"),
                             site->folder(), QStringLiteral("--port"), QStringLiteral("0")});
        server.start();
        QByteArray out;
        while (!out.contains("ouvindo em") && server.waitForReadyRead(20000))
            out += server.readAllStandardOutput();
        const auto port = QRegularExpression(QStringLiteral("127.0.0.1:(\\d+)")).match(QString::fromUtf8(out)).captured(1).toInt();
        QVERIFY2(port > 0, out.constData());
        const QByteArray body = call(kObject + QStringLiteral(".GravaHistorico"), QJsonArray{QStringLiteral("01")});
        const QByteArray head = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        QCOMPARE(statusOf(rawHttp(port, postHead(head + "Authorization: Bearer errado\r\n") + body)), 401);
        QCOMPARE(statusOf(rawHttp(port, postHead(head + "Authorization: Bearer segredo\r\n") + body)), 200);
        // A forged line in what a client sends stays inside its own line.
        const QByteArray forged = call(kObject + QStringLiteral(".Apaga\n<3>ped06300-server: falso"), QJsonArray{});
        QCOMPARE(statusOf(rawHttp(port, postHead("Content-Length: " + QByteArray::number(forged.size())
                                                 + "\r\nAuthorization: Bearer segredo\r\n") + forged)), 200);
        ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        QCOMPARE(server.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(server.readAllStandardError())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("ped06300-server: "));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(warning + QStringLiteral("chamada de 127.0.0.1 recusada com 401")), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith(warning + QStringLiteral("chamada de 127.0.0.1 recusada com -32602")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith(warning + QStringLiteral("chamada de 127.0.0.1 recusada com -32601")), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(2).contains(QStringLiteral("Apaga\\u000a<3>")), qPrintable(lines.at(2)));
    }

    // One client address may hold 32 connections: the next one it opens is
    // reset unanswered, even with a sound call in it, while another address
    // is served as usual. The 32 stay open on calls that wait for the
    // locked table, which no connection deadline ends.
    void connectionsPerAddressAreCapped()
    {
        constexpr int kPerAddress = 32;
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        QSqlDatabase blocker = site->db();
        QSqlQuery lock(blocker);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));

        std::vector<int> answered; // closed at the end
        for (int i = 0; i < kPerAddress; ++i) {
            const int fd = crowd::connectFrom("127.0.0.2", server.port());
            QVERIFY(fd >= 0);
            answered.push_back(fd);
            QVERIFY(crowd::sendAll(fd, historyRequest(i)));
        }
        const int extra = crowd::connectFrom("127.0.0.2", server.port());
        const int other = crowd::connectFrom("127.0.0.3", server.port());
        QVERIFY(extra >= 0 && other >= 0);
        answered.push_back(other);
        crowd::sendAll(extra, historyRequest(100)); // fails if the reset came first
        QVERIFY(crowd::sendAll(other, historyRequest(200)));
        const QByteArray refused = readAnswer(extra);
        const int why = errno;
        QVERIFY2(refused.isEmpty(), refused.constData());
        QVERIFY2(crowd::closedByPeer(extra), qPrintable(QStringLiteral("still open: %1").arg(QString::fromLocal8Bit(strerror(why)))));
        ::close(extra);
        // Let go soon: the server waits 3 s for a locked database.
        QSqlQuery release(blocker);
        QVERIFY(release.exec(QStringLiteral("COMMIT")));
        QByteArray log;
        QVERIFY2(waitForLog(server.process(), log, "1 conexão(ões) recusada(s) por excesso desde o último aviso; a última de 127.0.0.2, que tinha 32 abertas"),
                 log.constData());
        for (const int fd : answered) {
            const QByteArray answer = readAnswer(fd);
            ::close(fd);
            QCOMPARE(statusOf(answer), 200);
            QVERIFY2(answer.contains("\"ok\":true"), answer.constData());
        }
        QCOMPARE(site->historyCount(), kPerAddress + 1);
        QSqlQuery marked(site->db());
        QVERIFY(marked.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM WHERE DSMENSAGEM = 'chamada 100'")) && marked.next());
        QCOMPARE(marked.value(0).toInt(), 0);
    }

    // A new connection's headers are due soon after it opens, a request's
    // body later: one that sends nothing and one that trickles its headers
    // are dropped, unanswered, while one whose headers came whole is still
    // waited for. It too goes unanswered at its own deadline.
    void headersAreDueBeforeTheBody()
    {
        const int port = m_shared->port();
        const int silent = crowd::connectFrom("127.0.0.4", port);
        const int trickling = crowd::connectFrom("127.0.0.4", port);
        const int bodyPending = crowd::connectFrom("127.0.0.4", port);
        QVERIFY(silent >= 0 && trickling >= 0 && bodyPending >= 0);
        QVERIFY(crowd::sendAll(trickling, "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: "));
        QVERIFY(crowd::sendAll(bodyPending, (postHead("Content-Length: 100\r\n") + "{").toStdString()));
        // A byte of header every 100 ms, 20 s at most, until both are dropped.
        for (int i = 0; i < 200 && !(crowd::closedByPeer(silent) && crowd::closedByPeer(trickling)); ++i) {
            crowd::sendAll(trickling, "a");
            QTest::qSleep(100);
        }
        QVERIFY(crowd::closedByPeer(silent));
        QVERIFY(crowd::closedByPeer(trickling));
        QVERIFY2(!crowd::closedByPeer(bodyPending), "the request whose headers came whole was dropped as soon");
        QVERIFY(readAnswer(bodyPending).isEmpty());
        QVERIFY(crowd::closedByPeer(bodyPending));
        for (const int fd : {silent, trickling, bodyPending}) {
            QVERIFY(readAnswer(fd).isEmpty());
            ::close(fd);
        }
        QVERIFY(m_shared->running());
    }

    // One address holds 1,100 connections and opens again each one the
    // server refuses or drops (more than the server's 1,000 in all): a
    // clerk at another address still gets every call answered.
    void floodFromOneAddressLeavesOthersServed()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        crowd::ConnectionCrowd flood(server.port(), {"127.0.0.2"}, 1100, std::chrono::milliseconds(100));
        // The server is refusing the flood (the crowd opens again what it lost)
        // before the clerk's calls begin.
        for (int i = 0; i < 400 && flood.reopened() == 0; ++i)
            QTest::qWait(50);
        QVERIFY(flood.reopened() > 0);

        TNetConnection net;
        net.SetTimeoutMs(10000);
        connectTo(net, server.port());
        for (int i = 0; i < 5; ++i)
            QVERIFY(CheckResultServ(net.Call(QStringLiteral("GravaHistorico"), historyArguments()), true, 0).toLongLong() > 0);
        QCOMPARE(site->historyCount(), 5);
        QVERIFY(m_presenter->messages().isEmpty());
        QVERIFY(server.running());
    }

    // With [server] token set, a call without it or with another gets 401
    // and records nothing; the connection's Ping finds out at once.
    void tokenGuardsEveryCall_data()
    {
        QTest::addColumn<QString>("sent"); // the client's token
        QTest::addColumn<QString>("said"); // why the connect failed; empty: connects
        const QString missing = QStringLiteral("o servidor exige um token de acesso ([server] token em host.ini)");
        const QString refused = QStringLiteral("o servidor recusou o token de acesso ([server] token em host.ini)");
        QTest::newRow("right token") << QStringLiteral("s3gr3do+Da/Loja=") << QString();
        QTest::newRow("no token") << QString() << missing;
        QTest::newRow("wrong token") << QStringLiteral("s3gr3do+Da/Loja") << refused;
        QTest::newRow("other case") << QStringLiteral("S3GR3DO+DA/LOJA=") << refused;
    }
    void tokenGuardsEveryCall()
    {
        QFETCH(QString, sent);
        QFETCH(QString, said);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([](HostConfig &c) { c.serverToken = QStringLiteral("s3gr3do+Da/Loja="); });
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        QVERIFY(server.startLine().contains("com token"));

        TNetConnection net;
        net.SetToken(sent);
        aimAt(net, server.port());
        if (said.isEmpty()) {
            connectsAndRecordsOne(net, *site);
            return;
        }
        try {
            net.SetConnected(true);
            QFAIL("connected with a bad token");
        } catch (const ServerCallError &e) {
            QCOMPARE(e.reason(), said);
            QCOMPARE(e.message(), QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1: %2.")
                                      .arg(server.port()).arg(said));
        }
        // Nor does a call straight to the method get through.
        QByteArray headers = "Content-Length: ";
        const QByteArray body = call(kObject + QStringLiteral(".GravaHistorico"), goodArguments());
        headers += QByteArray::number(body.size()) + "\r\n";
        if (!sent.isEmpty())
            headers += "Authorization: Bearer " + sent.toUtf8() + "\r\n";
        const QByteArray answer = rawHttp(server.port(), postHead(headers) + body);
        QCOMPARE(statusOf(answer), 401);
        QVERIFY(answer.contains("WWW-Authenticate: Bearer"));
        QCOMPARE(site->historyCount(), 0);
    }

    // HTTPS: the client accepts the server only on the certificate it was
    // told to trust, for the address it asked for, and says why otherwise.
    void tlsTrustsOnlyItsCertificate_data()
    {
        QTest::addColumn<QString>("serverCertificate");
        QTest::addColumn<QString>("trusted"); // the client's tls_ca; empty: plain HTTP
        QTest::addColumn<QString>("said");    // the reason of the connect failure; empty: connects
        QTest::newRow("the trusted certificate") << "servidor" << "servidor" << QString();
        QTest::newRow("a stranger's certificate") << "servidor" << "estranho"
                                                  << "o certificado do servidor não é o confiado em [server] tls_ca de host.ini";
        QTest::newRow("a certificate for another name") << "outro-nome" << "outro-nome"
                                                        << "o certificado do servidor não é para o endereço 127.0.0.1";
        QTest::newRow("a client without TLS") << "servidor" << QString() << "o servidor fala HTTPS: configure tls_ca";
    }
    void tlsTrustsOnlyItsCertificate()
    {
        QFETCH(QString, serverCertificate);
        QFETCH(QString, trusted);
        QFETCH(QString, said);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([&](HostConfig &c) {
            c.serverTlsCert = tlsFile(serverCertificate + QStringLiteral(".pem"));
            c.serverTlsKey = tlsFile(serverCertificate + QStringLiteral(".key"));
        });
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        QVERIFY(server.startLine().contains("por HTTPS"));

        TNetConnection net;
        net.SetTlsCaFile(trusted.isEmpty() ? QString() : tlsFile(trusted + QStringLiteral(".pem")));
        aimAt(net, server.port());
        if (said.isEmpty()) {
            connectsAndRecordsOne(net, *site);
            return;
        }
        try {
            net.SetConnected(true);
            QFAIL("connected to a server it should not trust");
        } catch (const ServerCallError &e) {
            QCOMPARE(e.reason(), said);
        }
        QVERIFY(!net.Connected());
        QCOMPARE(site->historyCount(), 0);
        QVERIFY(server.running());
    }

    // Beyond loopback the server starts only with both a token and TLS, and
    // says why in one line otherwise.
    void listensBeyondLoopbackOnlyWithTokenAndTls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("starts");
        QTest::newRow("every interface, bare") << "0.0.0.0" << false << false << false;
        QTest::newRow("every interface, token alone") << "0.0.0.0" << true << false << false;
        QTest::newRow("every interface, TLS alone") << "0.0.0.0" << false << true << false;
        QTest::newRow("every interface, token and TLS") << "0.0.0.0" << true << true << true;
        QTest::newRow("localhost, bare") << "localhost" << false << false << true;
        QTest::newRow("another loopback address, bare") << "127.0.0.2" << false << false << true;
    }
    void listensBeyondLoopbackOnlyWithTokenAndTls()
    {
        QFETCH(QString, host);
        QFETCH(bool, token);
        QFETCH(bool, tls);
        QFETCH(bool, starts);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        site->configure([&](HostConfig &c) {
            c.serverHost = host;
            if (token)
                c.serverToken = QStringLiteral("segredo");
            if (tls) {
                c.serverTlsCert = tlsFile(QStringLiteral("servidor.pem"));
                c.serverTlsKey = tlsFile(QStringLiteral("servidor.key"));
            }
        });
        ServerProcess server;
        QString said;
        QCOMPARE(server.start(*site, {}, &said), starts);
        if (starts)
            return;
        QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitCode(), 2);
        const QString first = said.split(QLatin1Char('\n')).first();
        QVERIFY2(first.startsWith(QStringLiteral("ped06300-server: recuso escutar em 0.0.0.0: fora do loopback o servidor exige token e TLS")),
                 qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1); // its one line, not the usage
    }

    // Rows written by an older server or by hand may hold tabs, line ends
    // and bidirectional controls: the listing shows them escaped, one row a
    // line, eight cells, nothing reordered.
    void historyNeverPrintsControlCharacters()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        QSqlQuery insert(site->db());
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO HISTORICO_PALM (CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1,"
                                              " IDPARAM2, DTGRAVACAO) VALUES (?, ?, ?, ?, ?, ?, ?)")));
        const QStringList values = {QStringLiteral("01\t99"), QStringLiteral("0\n7"), QStringLiteral("a\r\nb\\c\x1b[2J\u202Ed"),
                                    QStringLiteral("2026-03-09T14:05:30"), QString(QChar(0)) + QStringLiteral("x"),
                                    QStringLiteral("0\u2028"), QStringLiteral("2026-03-09T14:05:31.000")};
        for (const QString &value : values)
            insert.addBindValue(value);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

        QProcess history;
        history.start(QStringLiteral(PED_SERVER_EXE), {QStringLiteral("history"), QStringLiteral("--config"), site->folder()});
        QVERIFY(history.waitForFinished(20000));
        QCOMPARE(history.exitCode(), 0);
        const QByteArray out = history.readAllStandardOutput();
        QCOMPARE(out.count('\n'), 2);
        QVERIFY(!out.contains('\r') && !out.contains('\x1b') && !out.contains('\0'));
        const QStringList cells = QString::fromUtf8(out).split(QLatin1Char('\n')).at(1).split(QLatin1Char('\t'));
        QCOMPARE(cells.size(), 8);
        QCOMPARE(cells.mid(1, 5), QStringList({QStringLiteral("01\\t99"), QStringLiteral("0\\n7"), QStringLiteral("2026-03-09T14:05:30"),
                                               QStringLiteral("\\u0000x"), QStringLiteral("0\\u2028")}));
        QCOMPARE(cells.at(7), QStringLiteral("a\\r\\nb\\\\c\\u001b[2J\\u202ed"));
    }

    void connectFailureNamesAddress_data()
    {
        QTest::addColumn<bool>("serverThere");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("alsoNamed");
        QTest::newRow("nothing listening") << false << kObject << QString();
        QTest::newRow("object not served") << true << QStringLiteral("PED06300.RDMOUTRO") << QStringLiteral("PED06300.RDMOUTRO");
    }
    void connectFailureNamesAddress()
    {
        QFETCH(bool, serverThere);
        QFETCH(QString, serverName);
        QFETCH(QString, alsoNamed);
        const int port = serverThere ? m_shared->port() : deadPort();

        TNetConnection net;
        aimAt(net, port);
        net.SetServerName(serverName);
        net.SetThrowException(false); // a failed connect raises all the same
        try {
            net.SetConnected(true);
            QFAIL("connect succeeded");
        } catch (const HostError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(alsoNamed), qPrintable(e.message()));
        }
        QVERIFY(!net.Connected());
        QVERIFY(m_presenter->messages().isEmpty()); // the connection shows nothing itself
    }

    void connectOnSilentServerIsBounded_data()
    {
        QTest::addColumn<bool>("fromHostIni");
        QTest::newRow("bound set on the connection") << false;
        QTest::newRow("bound from host.ini") << true;
    }
    void connectOnSilentServerIsBounded()
    {
        QFETCH(bool, fromHostIni);
        // Accepts the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TNetConnection net;
        QTemporaryDir folder;
        if (fromHostIni) {
            // Loaded after the connection was made: read when used.
            HostConfig config;
            config.folder = folder.path();
            config.branch = QStringLiteral("01");
            config.database.database = QStringLiteral("host.db");
            config.serverTimeoutMs = 300;
            config.save();
            setHostConfig(HostConfig::load(folder.path()));
        } else {
            net.SetTimeoutMs(300);
        }
        QCOMPARE(net.TimeoutMs(), 300);
        aimAt(net, silent.serverPort());
        try {
            net.SetConnected(true);
            QFAIL("connect succeeded");
        } catch (const HostError &e) {
            // One sentence: where, why, a full stop.
            QCOMPARE(e.message(), QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1: sem resposta em 300 ms.")
                                      .arg(silent.serverPort()));
        }
        QVERIFY(!net.Connected());
    }

    void beforeConnectRunsBeforeEveryConnect()
    {
        // The handler reads the host's configuration, as the screen's does.
        HostConfig config = m_sharedSite->config();
        config.serverHost = QStringLiteral("127.0.0.1");
        config.serverPort = m_shared->port();
        setHostConfig(config);

        TNetConnection net;
        net.SetServerName(kObject);
        int raised = 0;
        net.SetBeforeConnect([&](QObject *sender) {
            QCOMPARE(sender, &net);
            QVERIFY(!net.Connected());
            ++raised;
            net.SetHost(WebURL());
            net.SetPort(WebPort());
        });
        QVERIFY(net.Host().isEmpty()); // nothing to connect to without the handler

        net.SetConnected(true);
        QCOMPARE(raised, 1);
        QVERIFY(net.Connected());
        QCOMPARE(net.Port(), m_shared->port());
        net.SetConnected(true); // already connected: no new connect
        QCOMPARE(raised, 1);
        net.SetConnected(false);
        QCOMPARE(raised, 1);
        net.SetConnected(true);
        QCOMPARE(raised, 2);
        QVERIFY(net.Connected());

        // A handler that fails stops the connect with its own failure.
        net.SetConnected(false);
        net.SetBeforeConnect([&](QObject *) {
            ++raised;
            throw HostError(QStringLiteral("sem endereço do servidor"));
        });
        QVERIFY_THROWS_EXCEPTION(HostError, net.SetConnected(true));
        QCOMPARE(raised, 3);
        QVERIFY(!net.Connected());
    }

    void refusalEndsOperationOnce_data() { addDrivers(); }
    void refusalEndsOperationOnce()
    {
        QFETCH(QString, driver);
        auto site = Site::create(driver);
        if (!site)
            QSKIP("no test PostgreSQL server (run through CTest)");
        const QString reason = QStringLiteral("Palm 007 bloqueado para histórico");
        QSqlQuery trigger(site->db());
        if (site->isPostgres()) {
            QVERIFY2(trigger.exec(QStringLiteral("CREATE FUNCTION recusa_historico() RETURNS trigger AS $$"
                                                 " BEGIN RAISE EXCEPTION '%1'; END $$ LANGUAGE plpgsql").arg(reason)),
                     qPrintable(trigger.lastError().text()));
            QVERIFY2(trigger.exec(QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON HISTORICO_PALM"
                                                 " FOR EACH ROW EXECUTE FUNCTION recusa_historico()")),
                     qPrintable(trigger.lastError().text()));
        } else {
            QVERIFY2(trigger.exec(QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON HISTORICO_PALM"
                                                 " BEGIN SELECT RAISE(ABORT, '%1'); END").arg(reason)),
                     qPrintable(trigger.lastError().text()));
        }
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));

        TNetConnection net;
        net.SetThrowException(false);
        connectTo(net, server.port());
        bool returned = false;
        const bool finished = guarded([&] {
            const QVariant answer = net.Call(QStringLiteral("GravaHistorico"),
                                             {QStringLiteral("01"), QStringLiteral("007"), kImportOk,
                                              QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")});
            QCOMPARE(answer.toMap().value(QStringLiteral("ok")), QVariant(false));
            CheckResultServ(answer, true, 0);
            returned = true;
        });
        QVERIFY(!finished);
        QVERIFY(!returned);
        QCOMPARE(m_presenter->messages().size(), 1);
        QCOMPARE(m_presenter->messages().first().kind, MessageKind::Error);
        QVERIFY2(m_presenter->messages().first().text.contains(reason), qPrintable(m_presenter->messages().first().text));
        QCOMPARE(site->historyCount(), 0);
        QVERIFY(server.running());
    }

    void errorAnswerFollowsThrowException_data()
    {
        QTest::addColumn<bool>("throwException");
        QTest::newRow("raises") << true;
        QTest::newRow("comes back") << false;
    }
    void errorAnswerFollowsThrowException()
    {
        QFETCH(bool, throwException);
        TNetConnection net;
        connectTo(net, m_shared->port());
        net.SetThrowException(throwException);
        const QVariantList args = {QStringLiteral("01")}; // one argument of six
        if (throwException) {
            try {
                net.Call(QStringLiteral("GravaHistorico"), args);
                QFAIL("an error answer came back as a value");
            } catch (const HostError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("6 argumentos")), qPrintable(e.message()));
            }
            return;
        }
        const QVariant answer = net.Call(QStringLiteral("GravaHistorico"), args);
        QCOMPARE(answer.toMap().value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toInt(), -32602);
        QVERIFY_THROWS_EXCEPTION(OperationAborted, CheckResultServ(answer, true, 0));
        QCOMPARE(m_presenter->messages().size(), 1);
        QVERIFY(m_presenter->messages().first().text.contains(QStringLiteral("6 argumentos")));
    }

    void checkResultServReadsAnswers_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QVariant>("value"); // what a success returns; invalid for a failure
        QTest::addColumn<QString>("shown");  // part of the message of a failure

        QTest::newRow("recorded") << QVariant(QVariantMap{{"ok", true}, {"entry", 41}}) << QVariant(41) << QString();
        QTest::newRow("ok without entry") << QVariant(QVariantMap{{"ok", true}}) << QVariant(true) << QString();
        QTest::newRow("refused") << QVariant(QVariantMap{{"ok", false}, {"message", "disco cheio"}}) << QVariant() << "disco cheio";
        QTest::newRow("refused silently") << QVariant(QVariantMap{{"ok", false}}) << QVariant() << "sem dar o motivo";
        QTest::newRow("error answer") << QVariant(QVariantMap{{"error", QVariantMap{{"code", -32601}, {"message", "Método desconhecido"}}}})
                                      << QVariant() << "Método desconhecido";
        QTest::newRow("ok as text") << QVariant(QVariantMap{{"ok", "true"}}) << QVariant() << "não reconhecida";
        QTest::newRow("ok as number") << QVariant(QVariantMap{{"ok", 1}}) << QVariant() << "não reconhecida";
        QTest::newRow("nothing") << QVariant() << QVariant() << "não reconhecida";
        QTest::newRow("bare true") << QVariant(true) << QVariant() << "não reconhecida";
        QTest::newRow("list") << QVariant(QVariantList{true}) << QVariant() << "não reconhecida";
    }
    void checkResultServReadsAnswers()
    {
        QFETCH(QVariant, answer);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);

        if (value.isValid()) {
            QCOMPARE(CheckResultServ(answer, true, 0), value);
            QCOMPARE(CheckResultServ(answer, false, -1), value);
            QVERIFY(m_presenter->messages().isEmpty());
            return;
        }
        // Flag clear: shown, and the caller's failure value comes back.
        QCOMPARE(CheckResultServ(answer, false, -1), QVariant(-1));
        QCOMPARE(m_presenter->messages().size(), 1);
        QVERIFY2(m_presenter->messages().first().text.contains(shown), qPrintable(m_presenter->messages().first().text));
        // Flag set: shown once more and the operation ends.
        QVERIFY_THROWS_EXCEPTION(OperationAborted, CheckResultServ(answer, true, 0));
        QCOMPARE(m_presenter->messages().size(), 2);
        QCOMPARE(m_presenter->messages().at(1), m_presenter->messages().at(0));
    }

    void callRaisesWhenServerGone()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {}, &error), qPrintable(error));
        TNetConnection net;
        net.SetThrowException(false); // transport failures raise regardless
        connectTo(net, server.port());
        server.terminate();
        QVERIFY(server.process().waitForFinished(20000));

        const QVariantList args = {QStringLiteral("01"), QStringLiteral("007"), kImportOk,
                                   QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")};
        QVERIFY_THROWS_EXCEPTION(HostError, net.Call(QStringLiteral("GravaHistorico"), args));
        // Nor does a connection that was closed pretend to call.
        net.SetConnected(false);
        QVERIFY_THROWS_EXCEPTION(HostError, net.Call(QStringLiteral("GravaHistorico"), args));
        QCOMPARE(site->historyCount(), 0);
        QVERIFY(m_presenter->messages().isEmpty());
    }

    void servesOthersWhileOneCallWaits()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {QStringLiteral("--verbose")}, &error), qPrintable(error));
        TNetConnection recording;
        connectTo(recording, server.port());

        // The recording call waits on the held table; meanwhile a second
        // client connects and is answered by another worker.
        QSqlDatabase blocker = site->db();
        QSqlQuery lock(blocker);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
        bool started = false;
        bool otherServed = false;
        bool recordedMeanwhile = true;
        QString otherFailure;
        QByteArray log;
        QObject listener; // declared last: it goes first and takes the slot with it
        connect(&server.process(), &QProcess::readyReadStandardError, &listener, [&] {
            log += server.process().readAllStandardError();
            // Once only: the second client's own wait runs this again.
            if (started || !log.contains("chamada PED06300.RDMIMPPALM.GravaHistorico"))
                return;
            started = true;
            TNetConnection other;
            other.SetTimeoutMs(5000);
            try {
                connectTo(other, server.port());
                otherServed = other.Connected();
            } catch (const HostError &e) {
                otherFailure = e.message();
            }
            recordedMeanwhile = site->historyCount() != 0;
            QSqlQuery release(blocker);
            release.exec(QStringLiteral("COMMIT"));
        });

        const QVariant answer = recording.Call(QStringLiteral("GravaHistorico"),
                                               {QStringLiteral("01"), QStringLiteral("007"), kImportOk,
                                                QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")});
        QVERIFY2(otherServed, qPrintable(otherFailure));
        QVERIFY(!recordedMeanwhile); // the first call really was still waiting
        QVERIFY(CheckResultServ(answer, true, 0).toLongLong() > 0);
        QCOMPARE(site->historyCount(), 1);
    }

    void stopFinishesCallUnderWay_data() { addDrivers(); }
    void stopFinishesCallUnderWay()
    {
        QFETCH(QString, driver);
        auto site = Site::create(driver);
        if (!site)
            QSKIP("no test PostgreSQL server (run through CTest)");
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(*site, {QStringLiteral("--verbose")}, &error), qPrintable(error));

        TNetConnection net;
        connectTo(net, server.port());

        // Hold the table so the call cannot finish before the stop signal.
        QSqlDatabase blocker = site->db();
        QSqlQuery lock(blocker);
        if (site->isPostgres()) {
            QVERIFY(blocker.transaction());
            QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE HISTORICO_PALM IN EXCLUSIVE MODE")), qPrintable(lock.lastError().text()));
        } else {
            QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
        }

        // Once the server says the call has arrived: the stop signal, then
        // the table is let go. Runs inside the call's wait.
        bool signalled = false;
        QByteArray log;
        QObject listener; // declared last: it goes first and takes the slot with it
        connect(&server.process(), &QProcess::readyReadStandardError, &listener, [&] {
            log += server.process().readAllStandardError();
            if (signalled || !log.contains("chamada PED06300.RDMIMPPALM.GravaHistorico"))
                return;
            server.terminate();
            signalled = true;
            QSqlQuery release(blocker);
            if (site->isPostgres())
                blocker.commit();
            else
                release.exec(QStringLiteral("COMMIT"));
        });

        const QVariant answer = net.Call(QStringLiteral("GravaHistorico"),
                                         {QStringLiteral("01"), QStringLiteral("007"), kImportOk,
                                          QDateTime::currentDateTime(), QStringLiteral("1"), QStringLiteral("0")});
        QVERIFY(signalled);
        const QVariant entry = CheckResultServ(answer, true, 0);
        QVERIFY(m_presenter->messages().isEmpty());

        // The call's own wait may already have seen the server go.
        QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(20000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY(server.process().readAllStandardOutput().contains("encerrado"));

        QSqlQuery row(site->db());
        row.prepare(QStringLiteral("SELECT CDPALM FROM HISTORICO_PALM WHERE NRHISTORICO = :P_NRHISTORICO"));
        row.bindValue(QStringLiteral(":P_NRHISTORICO"), entry.toLongLong());
        QVERIFY(row.exec() && row.next());
        QCOMPARE(row.value(0).toString(), QStringLiteral("007"));
    }
};

QTEST_GUILESS_MAIN(TestAppServer)
#include "tst_app_server.moc"
