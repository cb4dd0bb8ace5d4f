// What the server tells systemd (Type=notify), through a notification
// socket of the test's own, as systemd hands one to a service: READY=1 once
// a call is answered, and not before; what a reload made of the
// configuration; STOPPING=1 on SIGTERM; nothing at all from a server that
// refuses its configuration.
#include "server_site.h"

#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using server_test::Site;

namespace {

// A datagram socket bound to a path, as NOTIFY_SOCKET names one.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            qFatal("cannot make a notification socket at %s", name.constData());
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            qFatal("cannot bind the notification socket at %s", name.constData());
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    QString path() const { return m_path; }

    // The next message, or empty when none comes within `ms`.
    QByteArray next(int ms = 20000)
    {
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, ms) != 1)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, static_cast<qsizetype>(n)) : QByteArray();
    }
    // The messages until one holds `text`; empty when none does within 20 s.
    QByteArray until(const QByteArray &text)
    {
        for (QByteArray message = next(); !message.isEmpty(); message = next())
            if (message.contains(text))
                return message;
        return {};
    }

private:
    QString m_path;
    int m_fd = -1;
};

void startWithNotifySocket(QProcess &server, const Site &site, const NotifySocket &notify)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(PED_SERVER_EXE),
                 {QStringLiteral("--config"), site.folder(), QStringLiteral("--port"), QStringLiteral("0")});
}

} // namespace

class TstServerReadiness : public QObject {
    Q_OBJECT
private slots:
    void readyOnceItAnswers();
    void nothingFromARefusedConfiguration();
};

void TstServerReadiness::readyOnceItAnswers()
{
    QTemporaryDir folder;
    NotifySocket notify(folder.filePath(QStringLiteral("notify")));
    const auto site = Site::create(QStringLiteral("QSQLITE"));
    QProcess server;
    startWithNotifySocket(server, *site, notify);

    const QByteArray ready = notify.until("READY=1");
    QVERIFY2(!ready.isEmpty(), server.readAllStandardError().constData());
    // The moment it says so, a call is answered.
    const QRegularExpression port(QStringLiteral("STATUS=Ouvindo em 127.0.0.1:(\\d+)"));
    const auto match = port.match(QString::fromUtf8(ready));
    QVERIFY2(match.hasMatch(), ready.constData());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(match.captured(1).toInt()));
    QVERIFY(client.waitForConnected(5000));
    const QByteArray ping = R"({"jsonrpc":"2.0","method":"PED06300.RDMIMPPALM.Ping","params":[],"id":1})";
    client.write("POST /rpc HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + QByteArray::number(ping.size())
                 + "\r\n\r\n" + ping);
    QByteArray answer;
    while (client.waitForReadyRead(10000))
        answer += client.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains(R"("ok":true)"), answer.constData());
    const QByteArray listening = "ouvindo em 127.0.0.1:" + match.captured(1).toUtf8();
    QByteArray said;
    while (!said.contains(listening) && server.waitForReadyRead(10000))
        said += server.readAllStandardOutput();
    QVERIFY2(said.contains(listening), said.constData());

    // A reload says what it made of host.ini, taken or refused.
    const auto reload = [&] { ::kill(static_cast<pid_t>(server.processId()), SIGHUP); };
    site->configure([](ped::host::HostConfig &c) { c.serverToken = QStringLiteral("novo"); });
    reload();
    QVERIFY(!notify.until("STATUS=configuração recarregada: HTTP, com token").isEmpty());
    site->configure([](ped::host::HostConfig &c) { c.serverHost = QStringLiteral("0.0.0.0"); });
    reload();
    const QByteArray refused = notify.until("STATUS=recarga recusada");
    QVERIFY2(refused.contains("fora do loopback o servidor exige token e TLS"), refused.constData());

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    QVERIFY(!notify.until("STOPPING=1").isEmpty());
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 0);
}

// A server that will not run with its configuration exits without ever
// saying it is ready, so systemd reports the start as failed.
void TstServerReadiness::nothingFromARefusedConfiguration()
{
    QTemporaryDir folder;
    NotifySocket notify(folder.filePath(QStringLiteral("notify")));
    const auto site = Site::create(QStringLiteral("QSQLITE"));
    site->configure([](ped::host::HostConfig &c) { c.serverHost = QStringLiteral("0.0.0.0"); });
    QProcess server;
    startWithNotifySocket(server, *site, notify);
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 2);
    QCOMPARE(notify.next(0), QByteArray());
}

QTEST_MAIN(TstServerReadiness)
#include "tst_server_readiness.moc"
