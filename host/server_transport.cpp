/*
 * Decides whether the token may travel to a server and whether a silent port speaks TLS.
 * isLoopbackHost judges the text alone, tokenInClearRefusal builds on it, and speaksTls probes
 * with a handshake inside a local event loop.
 */
#include "server_transport.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>

namespace ped::host {

bool isLoopbackHost(const QString &host)
{
    const QString name = host.trimmed();
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("localhost."), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

QString tokenInClearRefusal(const QString &host, const QString &token, const QString &tlsCaFile)
{
    // Refuses only when a token would go without tls_ca to a host beyond loopback.
    if (token.isEmpty() || !tlsCaFile.isEmpty() || isLoopbackHost(host))
        return {};
    return QStringLiteral("o token de acesso só vai por HTTPS a outra máquina: falta [server] tls_ca em host.ini");
}

QString speaksHttpsReason() { return QStringLiteral("o servidor fala HTTPS: configure tls_ca"); }

bool speaksTls(const QString &host, int port, int timeoutMs)
{
    QSslSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    // Any certificate will do: the question is whether a TLS server
    // answers, and nothing is sent but the handshake.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Waits as the exchange does: events go on, the user's input waits.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    socket.connectToHostEncrypted(host, static_cast<quint16>(port));
    deadline.start(timeoutMs);
    // Returns on the handshake, an error, a disconnect or the deadline, whichever comes first.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool encrypted = socket.isEncrypted();
    // abort drops the connection at once, without a closing exchange.
    socket.abort();
    return encrypted;
}

} // namespace ped::host
