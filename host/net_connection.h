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
// Every wait is bounded by TimeoutMs (host.ini server/timeout_ms) and
// processes no user input, so the user cannot start a second operation
// while the first waits for the server.
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace ped::host {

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

    void SetBeforeConnect(TNotifyEvent handler) { m_beforeConnect = std::move(handler); }

    bool Connected() const { return m_connected; }
    // True: raises BeforeConnect, then asks the server's object for Ping.
    // Throws HostError naming host and port when that fails. False: closes
    // the open HTTP connections. Setting the current state again does nothing.
    void SetConnected(bool connected);

    // Calls `method` of the server object with positional arguments and
    // waits for the answer. Texts go as text, a QDateTime as local
    // "yyyy-MM-ddTHH:mm:ss", numbers and Booleans as such. Returns the
    // answer's result; an error answer raises or, with ThrowException
    // false, comes back as {"error": {"code": ..., "message": ...}}.
    QVariant Call(const QString &method, const QVariantList &args);

private:
    struct Answer {
        bool isError = false;
        QVariant result;    // when !isError
        int errorCode = 0;  // when isError
        QString errorMessage;
    };
    // One JSON-RPC exchange. Throws HostError when the transport fails or
    // the answer is not a JSON-RPC answer to this request.
    Answer exchange(const QString &method, const QVariantList &args);
    QString address() const;

    QString m_serverName;
    bool m_throwException = true;
    QString m_host;
    int m_port = 0;
    int m_timeoutMs = 0; // 0: from the host configuration
    bool m_connected = false;
    TNotifyEvent m_beforeConnect;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    qint64 m_nextId = 1;
};

} // namespace ped::host
