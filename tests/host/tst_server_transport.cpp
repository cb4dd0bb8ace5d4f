// The desktop's token never travels in clear beyond this machine: the
// connection's decision on the address alone, and what reaches a listening
// socket of this machine when the connection is aimed at it through the
// loopback or through the machine's own network address (the kernel
// delivers both locally: no packet leaves the machine).
#include "host/net_connection.h"
#include "host/server_transport.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace ped::host;

namespace {

const QString kRefusal =
    QStringLiteral("o token de acesso só vai por HTTPS a outra máquina: falta [server] tls_ca em host.ini");

// An IPv4 address of this machine that is not the loopback; empty when it
// has none.
QString ownNetworkAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal())
            return a.toString();
    return {};
}

} // namespace

class TstServerTransport : public QObject {
    Q_OBJECT
private slots:
    void loopbackIsTheTextsOwn_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("LOCALHOST") << "LOCALHOST" << true;
        QTest::newRow("localhost with the root's dot") << "localhost." << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("another loopback address") << "127.1.2.3" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("blanks around") << " 127.0.0.1 " << true;
        QTest::newRow("a LAN address") << "192.168.0.10" << false;
        QTest::newRow("every interface") << "0.0.0.0" << false;
        QTest::newRow("a name") << "servidor" << false;
        QTest::newRow("a name that starts like it") << "localhost.example.com" << false;
        QTest::newRow("a name that ends like it") << "meu-localhost" << false;
        QTest::newRow("IPv6 of a LAN") << "fe80::1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void loopbackIsTheTextsOwn()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(isLoopbackHost(host), loopback);
    }

    void tokenInClearOnlyOnLoopback_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("tlsCa");
        QTest::addColumn<bool>("refused");
        QTest::newRow("token, loopback, plain HTTP") << "127.0.0.1" << "segredo" << "" << false;
        QTest::newRow("token, localhost, plain HTTP") << "localhost" << "segredo" << "" << false;
        QTest::newRow("token, LAN, plain HTTP") << "192.168.0.10" << "segredo" << "" << true;
        QTest::newRow("token, name, plain HTTP") << "servidor" << "segredo" << "" << true;
        QTest::newRow("token, LAN, HTTPS") << "192.168.0.10" << "segredo" << "/etc/ped06300/servidor.pem" << false;
        QTest::newRow("no token, LAN, plain HTTP") << "192.168.0.10" << "" << "" << false;
    }
    void tokenInClearOnlyOnLoopback()
    {
        QFETCH(QString, host);
        QFETCH(QString, token);
        QFETCH(QString, tlsCa);
        QFETCH(bool, refused);
        QCOMPARE(tokenInClearRefusal(host, token, tlsCa), refused ? kRefusal : QString());
    }

    // The connection aimed at a socket of this machine, by the loopback or
    // by its network address: beyond loopback, with a token and no tls_ca,
    // not even a connection is made; otherwise the request arrives.
    void whatReachesTheSocket_data()
    {
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("loopback, token") << true << "s3gr3do" << true;
        QTest::newRow("own address, no token") << false << "" << true;
        QTest::newRow("own address, token") << false << "s3gr3do" << false;
    }
    void whatReachesTheSocket()
    {
        QFETCH(bool, loopback);
        QFETCH(QString, token);
        QFETCH(bool, arrives);
        const QString host = loopback ? QStringLiteral("127.0.0.1") : ownNetworkAddress();
        if (host.isEmpty())
            QSKIP("this machine has no network address besides the loopback");

        // Takes the first connection's request, answers nothing and
        // closes; a later connection (the check for a TLS server) is
        // closed at once.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::AnyIPv4, 0));
        QByteArray received;
        int connections = 0;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = listener.nextPendingConnection();
            if (++connections > 1) {
                socket->close();
                return;
            }
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                received += socket->readAll();
                if (received.contains("\r\n\r\n"))
                    socket->close();
            });
        });

        TNetConnection net;
        net.SetServerName(QStringLiteral("PED06300.RDMIMPPALM"));
        net.SetToken(token);
        net.SetTlsCaFile(QString());
        net.SetTimeoutMs(10000);
        const int port = listener.serverPort();
        net.SetBeforeConnect([&](QObject *) {
            net.SetHost(host);
            net.SetPort(port);
        });
        QString reason;
        try {
            net.SetConnected(true);
            QFAIL("connected to a socket that answers nothing");
        } catch (const ServerCallError &e) {
            reason = e.reason();
        }
        QCoreApplication::processEvents();
        if (arrives) {
            QVERIFY2(connections > 0, qPrintable(reason));
            QVERIFY2(received.startsWith("POST /rpc HTTP/1.1\r\n"), received.constData());
            QCOMPARE(received.contains("Authorization: Bearer " + token.toUtf8()), !token.isEmpty());
            QVERIFY(reason != kRefusal);
        } else {
            QCOMPARE(reason, kRefusal);
            QCOMPARE(connections, 0);
            QVERIFY(received.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TstServerTransport)
#include "tst_server_transport.moc"
