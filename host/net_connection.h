#pragma once
// TNetConnection: the screen's connection to the application server, which
// speaks JSON-RPC 2.0 over HTTP (docs/application-server.md).
//
//   ServerName       the server object, e.g. "PED06300.RDMIMPPALM"; a call of
//                    method M goes out as "<ServerName>.M"
//   Host, Port       where the server listens; usually set by BeforeConnect
//   BeforeConnect    raised before every connect, so the owner can fill in
//                    Host and Port from the host's configuration
//   Connected        setting it true checks that the server and its object
//                    are there; false forgets the connection
//   ThrowException   whether an error answer of a call raises (true) or
//                    comes back as the call's value (false)
//
// Failures that always raise HostError, whatever ThrowException says:
// a connect that cannot reach the server or does not find its object (the
// screen's opening must stop then), and a call that fails in transport or
// gets an unreadable answer (it must never pass for success).
//
// Every wait ends once nothing has moved for TimeoutMs (host.ini
// server/timeout_ms; Qt's transfer time-out, connecting included) and
// processes no user input, so the user cannot start a second operation
// while the first waits for the server.
//
// With a token (host.ini server/token) every request carries it as
// "Authorization: Bearer"; with a trusted certificate (server/tls_ca) the
// connection speaks HTTPS and accepts only a server whose certificate that
// one vouches for, for the name or address it was asked to reach. A token
// goes in plain HTTP to a loopback address only; to any other host without
// tls_ca nothing is sent and the exchange fails saying tls_ca is missing.
// A plain-HTTP exchange that a TLS port refused says so
// (server_transport.h).
#include "operation_error.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSslCertificate;

namespace ped::host {

// A connect or a call that got no usable answer: the server was not
// reached, did not answer in time, refused the token or the certificate,
// or answered something unreadable. The parts let a caller say in its own
// words what that means for its work.
class ServerCallError : public HostError {
public:
    ServerCallError(const QString &message, const QString &method, const QString &address, const QString &reason);
    QString method() const { return m_method; }
    QString address() const { return m_address; } // "host:port"
    QString reason() const { return m_reason; }   // why, in a few words, no final stop

private:
    QString m_method;
    QString m_address;
    QString m_reason;
};

class TNetConnection : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject *sender)>;

    explicit TNetConnection(QObject *parent = nullptr);
    ~TNetConnection() override;

    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString &name) { m_serverName = name; }
    bool ThrowException() const { return m_throwException; }
    void SetThrowException(bool on) { m_throwException = on; }
    QString Host() const { return m_host; }
    void SetHost(const QString &host) { m_host = host; }
    int Port() const { return m_port; }
    void SetPort(int port) { m_port = port; }
    // Bound on each connect and call: the host configuration's server
    // timeout (read when used, so a configuration loaded after the
    // connection was made still counts) unless set here.
    int TimeoutMs() const;
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The shared token and the certificate to trust (a PEM file; empty:
    // plain HTTP). Read from the host configuration when used, unless set here.
    QString Token() const;
    void SetToken(const QString &token) { m_token = token; }
    QString TlsCaFile() const;
    void SetTlsCaFile(const QString &file) { m_tlsCaFile = file; }

    void SetBeforeConnect(TNotifyEvent handler) { m_beforeConnect = std::move(handler); }

    bool Connected() const { return m_connected; }
    // True: raises BeforeConnect, then asks the server's object for Ping.
    // Throws HostError naming host and port when that fails (a
    // ServerCallError when the server gave no usable answer). False: closes
    // the open HTTP connections. Setting the current state again does nothing.
    void SetConnected(bool connected);

    // Calls `method` of the server object with positional arguments and
    // waits for the answer. Texts go as text, a QDateTime as local
    // "yyyy-MM-ddTHH:mm:ss", numbers and Booleans as such. Returns the
    // answer's result; an error answer raises or, with ThrowException
    // false, comes back as {"error": {"code": ..., "message": ...}}.
    // Throws ServerCallError when the call gets no usable answer.
    //
    // An `idempotencyKey` goes out as the "Idempotency-Key" header: the
    // server answers a call repeated with the same key as it answered the
    // first, doing nothing again, so a call whose answer was lost can be
    // made again safely.
    QVariant Call(const QString &method, const QVariantList &args, const QByteArray &idempotencyKey = {});

private:
    struct Answer {
        bool isError = false;
        QVariant result;    // when !isError
        int errorCode = 0;  // when isError
        QString errorMessage;
    };
    // One JSON-RPC exchange. Throws HostError with the reason alone (a few
    // words) when the transport fails or the answer is not a JSON-RPC
    // answer to this request; the callers put it into a sentence.
    Answer exchange(const QString &method, const QVariantList &args, const QByteArray &idempotencyKey = {});
    QString address() const;
    QList<QSslCertificate> trustedCertificates(const QString &file);

    QString m_serverName;
    bool m_throwException = true;
    QString m_host;
    int m_port = 0;
    int m_timeoutMs = 0; // 0: from the host configuration
    std::optional<QString> m_token;     // unset: from the host configuration
    std::optional<QString> m_tlsCaFile; // likewise
    QString m_trustedFile;              // the file last read into m_trusted
    std::unique_ptr<QList<QSslCertificate>> m_trusted;
    bool m_connected = false;
    TNotifyEvent m_beforeConnect;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    qint64 m_nextId = 1;
};

} // namespace ped::host
