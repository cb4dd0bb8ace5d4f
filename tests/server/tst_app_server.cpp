// The application server and its client, end to end: the real
// ped06300-server on a loopback port, TNetConnection and CheckResultServ
// talking to it, and the rows it leaves in HISTORICO_PALM (SQLite and
// PostgreSQL).
#include "server_site.h"

#include "host/check_result_serv.h"
#include "host/event_guard.h"
#include "host/host_context.h"
#include "host/host_routines.h"
#include "host/message_presenter.h"
#include "host/net_connection.h"
#include "host/operation_error.h"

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

    void startupRefusals_data()
    {
        QTest::addColumn<QString>("setup"); // what is wrong with the start
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("no folder given") << "no-config" << 2 << "falta --config";
        QTest::newRow("no host.ini") << "empty-folder" << 1 << "host.ini";
        QTest::newRow("port out of range") << "port-70000" << 2 << "--port";
        QTest::newRow("port taken") << "port-taken" << 1 << "Não foi possível escutar";
        QTest::newRow("database unreachable") << "dead-database" << 1 << "Não foi possível abrir o banco de dados";
    }
    void startupRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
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
        } else if (setup == QLatin1String("dead-database")) {
            config.database.driver = QStringLiteral("QPSQL");
            config.database.host = QStringLiteral("127.0.0.1");
            config.database.port = deadPort();
            config.database.database = QStringLiteral("ped06300");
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
        QTest::newRow("named arguments") << QByteArray("POST") << "/rpc"
                                         << QByteArray("{\"jsonrpc\":\"2.0\",\"method\":\"PED06300.RDMIMPPALM.GravaHistorico\",\"params\":{\"a\":1},\"id\":1}")
                                         << 200 << -32602;
        QTest::newRow("GET") << QByteArray("GET") << "/rpc" << QByteArray() << 405 << -32600;
        QTest::newRow("PUT") << QByteArray("PUT") << "/rpc" << call(record, goodArguments()) << 405 << -32600;
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/rpc" << QByteArray() << 405 << -32600;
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
            QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("300 ms")), qPrintable(e.message()));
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
