/*
 * Turns each call into one JSON-RPC POST to host:port/rpc and waits for it in a local event loop.
 * exchange() sorts the outcome into a result, an error answer, or a HostError holding a short
 * reason; SetConnected() and Call() wrap that reason in a sentence naming the server.
 * SetConnected(true) must succeed before Call() is accepted. The network manager is made on the
 * first exchange and dropped on disconnect, the request id grows by one per exchange, and the
 * trusted certificates are cached per file.
 */
#include "net_connection.h"

#include "host_context.h"
#include "operation_error.h"
#include "server_transport.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QUrl>

namespace ped::host {

namespace {

// Any other value goes through QJsonValue::fromVariant. A date-time is turned to local time and
// written without a zone, so 14:30 UTC on a machine three hours behind UTC goes out as
// "...T11:30:00".
QJsonValue argumentValue(const QVariant &arg)
{
    // The server reads date-times as local wall-clock text, the way the
    // history shows them; a QDateTime would otherwise go out in UTC form.
    if (arg.typeId() == QMetaType::QDateTime)
        return arg.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return QJsonValue::fromVariant(arg);
}

// A bound as a clerk reads it: "10 s" rather than "10000 ms".
QString duration(int ms)
{
    // Whole seconds read as seconds: 10000 gives "10 s", 1500 gives "1500 ms".
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

QString transportReason(QNetworkReply::NetworkError error, const QString &qtText)
{
    // Only these four failures get a reason of their own; any other keeps Qt's error text.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("conexão recusada, o servidor não está no ar");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("endereço não encontrado");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o servidor fechou a conexão antes de responder");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("a conexão segura (TLS) não se estabeleceu: confira se o servidor usa HTTPS e [server] "
                              "tls_ca em host.ini");
    default:
        return qtText;
    }
}

// Why the server's certificate was refused, in the operator's terms.
QString certificateReason(const QList<QSslError> &errors, const QString &host)
{
    // The first error of a known kind decides the reason, and all the trust failures share one
    // reason that points at tls_ca.
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("o certificado do servidor não é para o endereço %1").arg(host);
        case QSslError::CertificateExpired:
            return QStringLiteral("o certificado do servidor venceu");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("o certificado do servidor ainda não vale");
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateSignatureFailed:
            return QStringLiteral("o certificado do servidor não é o confiado em [server] tls_ca de host.ini");
        default:
            break;
        }
    }
    // When no error is of a known kind, the first error's own text goes in the parentheses; an
    // empty list leaves them empty.
    return QStringLiteral("o certificado do servidor foi recusado (%1)").arg(errors.isEmpty() ? QString() : errors.first().errorString());
}

} // namespace

ServerCallError::ServerCallError(const QString &message, const QString &method, const QString &address,
                                 const QString &reason)
    : HostError(message)
    , m_method(method)
    , m_address(address)
    , m_reason(reason)
{
}

TNetConnection::TNetConnection(QObject *parent)
    : QObject(parent)
{
}

QString TNetConnection::Token() const
{
    // A token set here wins even when empty, since it is held as an optional. With none set and no
    // host configuration, the token is empty.
    if (m_token)
        return *m_token;
    return hasHostConfig() ? hostConfig().serverToken : QString();
}

QString TNetConnection::TlsCaFile() const
{
    if (m_tlsCaFile)
        return *m_tlsCaFile;
    return hasHostConfig() ? hostConfig().serverTlsCa : QString();
}

QList<QSslCertificate> TNetConnection::trustedCertificates(const QString &file)
{
    // Read again while it gives nothing: an operator may be fixing the file.
    if (!m_trusted || m_trusted->isEmpty() || m_trustedFile != file) {
        // Also read again when a different file is asked for; a non-empty read is kept for the
        // same file.
        m_trusted = std::make_unique<QList<QSslCertificate>>(QSslCertificate::fromPath(file, QSsl::Pem));
        m_trustedFile = file;
    }
    return *m_trusted;
}

int TNetConnection::TimeoutMs() const
{
    // Zero or a negative value falls back to the configuration, and without one to the default of
    // a fresh HostConfig.
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    return hasHostConfig() ? hostConfig().serverTimeoutMs : HostConfig().serverTimeoutMs;
}

TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }

void TNetConnection::SetConnected(bool connected)
{
    if (connected == m_connected)
        return;
    if (!connected) {
        m_connected = false;
        // The next connect makes a new manager, in exchange().
        m_manager.reset(); // closes its open HTTP connections
        return;
    }

    // The handler runs before the address is checked, so it may fill in Host and Port. A port of
    // 0, or one above 65535, still set after it fails here without contacting anyone.
    if (m_beforeConnect)
        m_beforeConnect(this);
    if (m_host.trimmed().isEmpty() || m_port < 1 || m_port > 65535)
        throw HostError(QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\" porta %2.").arg(m_host).arg(m_port));

    // Every failure below leaves m_connected false, so the next SetConnected(true) tries again,
    // handler included.
    Answer answer;
    try {
        answer = exchange(QStringLiteral("Ping"), {});
    } catch (const HostError &e) {
        throw ServerCallError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2.").arg(address(), e.message()),
                              QStringLiteral("Ping"), address(), e.message());
    }
    // An error answer to Ping means the server was reached but did not take the object. It raises
    // a plain HostError, not a ServerCallError.
    if (answer.isError)
        throw HostError(QStringLiteral("O servidor de aplicação em %1 não oferece o objeto \"%2\": %3")
                            .arg(address(), m_serverName, answer.errorMessage));
    // Ping's result must be a map whose "ok" equals true; any other result is refused.
    if (answer.result.toMap().value(QStringLiteral("ok")) != QVariant(true))
        throw HostError(QStringLiteral("O servidor de aplicação em %1 deu uma resposta inesperada ao conectar.").arg(address()));
    m_connected = true;
}

QVariant TNetConnection::Call(const QString &method, const QVariantList &args, const QByteArray &idempotencyKey)
{
    if (!m_connected)
        throw HostError(QStringLiteral("A conexão com o servidor de aplicação não está aberta (chamada de %1).").arg(method));
    Answer answer;
    try {
        answer = exchange(method, args, idempotencyKey);
    } catch (const HostError &e) {
        // The user has to know which server failed, not only how.
        throw ServerCallError(QStringLiteral("A chamada de %1 ao servidor de aplicação em %2 falhou: %3.").arg(method, address(), e.message()),
                              method, address(), e.message());
    }
    if (!answer.isError)
        return answer.result;
    if (m_throwException)
        throw HostError(QStringLiteral("O servidor de aplicação em %1 recusou a chamada de %2: %3")
                            .arg(address(), method, answer.errorMessage));
    // With ThrowException false the error answer becomes the call's value, and the caller has to
    // look for the "error" key itself.
    return QVariantMap{{QStringLiteral("error"),
                        QVariantMap{{QStringLiteral("code"), answer.errorCode},
                                    {QStringLiteral("message"), answer.errorMessage}}}};
}

TNetConnection::Answer TNetConnection::exchange(const QString &method, const QVariantList &args,
                                                const QByteArray &idempotencyKey)
{
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        // The server is on this machine or the local network: a proxy from
        // the environment would only stand in the way.
        m_manager->setProxy(QNetworkProxy::NoProxy);
    }

    QJsonArray params;
    for (const QVariant &arg : args)
        params.append(argumentValue(arg));
    // The id is compared with a result answer's id, so an answer meant for another call is
    // refused.
    const qint64 id = m_nextId++;
    // The method goes out qualified by the server object: with ServerName "PED06300.RDMIMPPALM",
    // Ping is sent as "PED06300.RDMIMPPALM.Ping".
    const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), m_serverName + QLatin1Char('.') + method},
                           {QStringLiteral("params"), params},
                           {QStringLiteral("id"), id}};

    const QString caFile = TlsCaFile();
    const QString token = Token();
    // A non-empty refusal stops the exchange before any request is built, so nothing is sent, the
    // token included.
    if (const QString refusal = tokenInClearRefusal(m_host, token, caFile); !refusal.isEmpty())
        throw HostError(refusal);
    QUrl url;
    url.setScheme(caFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"));
    url.setHost(m_host);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/rpc"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Qt aborts the request when nothing moves for this long, connecting included.
    const int timeoutMs = TimeoutMs();
    request.setTransferTimeout(timeoutMs);
    if (!idempotencyKey.isEmpty())
        request.setRawHeader("Idempotency-Key", idempotencyKey);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Without TLS support or a readable certificate, the exchange stops before connecting rather
    // than falling back to plain HTTP.
    if (!caFile.isEmpty()) {
        if (!QSslSocket::supportsSsl())
            throw HostError(QStringLiteral("este computador não tem suporte a TLS (o módulo OpenSSL do Qt não carregou)"));
        const QList<QSslCertificate> trusted = trustedCertificates(caFile);
        if (trusted.isEmpty())
            throw HostError(QStringLiteral("não foi possível ler o certificado de [server] tls_ca, %1").arg(caFile));
        // Only this certificate vouches for the server, not the system's list.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = m_manager->post(request, QJsonDocument(call).toJson(QJsonDocument::Compact));
    // Owning the reply deletes it on every way out, the throws below included. That also ends the
    // lambda's connection, so the lambda never writes into the list after this frame is gone.
    std::unique_ptr<QNetworkReply> owner(reply);
    QList<QSslError> certificateErrors;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &errors) { certificateErrors = errors; });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is entered only while the reply is still running; a reply already finished would
    // leave nothing to quit it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // Nothing else aborts the reply: a cancelled one ran out of time.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw HostError(QStringLiteral("sem resposta em %1").arg(duration(timeoutMs)));
    // Certificate errors are checked before the status and the body, since a refused handshake
    // leaves neither worth reading.
    if (!certificateErrors.isEmpty())
        throw HostError(certificateReason(certificateErrors, m_host));
    // A 401 is reported by whether a token was sent at all, so a missing token reads differently
    // from a wrong one.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401)
        throw HostError(token.isEmpty() ? QStringLiteral("o servidor exige um token de acesso ([server] token em host.ini)")
                                        : QStringLiteral("o servidor recusou o token de acesso ([server] token em host.ini)"));

    // Error answers may come with an HTTP error status (405, 413, ...): the
    // body decides, as long as it is a JSON-RPC answer.
    const QByteArray body = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject object = doc.object();
    // The body counts as an answer only when it parses as an object marked "jsonrpc": "2.0" that
    // holds a "result" or an "error" object. An HTTP error status alone decides nothing.
    const bool isAnswer = parseError.error == QJsonParseError::NoError && doc.isObject()
        && object.value(QLatin1String("jsonrpc")).toString() == QLatin1String("2.0")
        && (object.contains(QLatin1String("result")) || object.value(QLatin1String("error")).isObject());
    if (!isAnswer) {
        // A refused or unknown address never reached a server, so it skips the TLS probe.
        // Otherwise, with no CA file, a port that speaks TLS is reported as such ahead of Qt's
        // transport error.
        const bool reached = reply->error() != QNetworkReply::ConnectionRefusedError
                             && reply->error() != QNetworkReply::HostNotFoundError;
        if (caFile.isEmpty() && reached && speaksTls(m_host, m_port, timeoutMs))
            throw HostError(speaksHttpsReason());
        if (reply->error() != QNetworkReply::NoError)
            throw HostError(transportReason(reply->error(), reply->errorString()));
        throw HostError(QStringLiteral("resposta ilegível do servidor"));
    }

    Answer answer;
    if (object.contains(QLatin1String("result"))) {
        // Only result answers are checked for the id. An error answer is taken whatever its id,
        // since JSON-RPC sends a null id when it could not read the request.
        if (object.value(QLatin1String("id")) != QJsonValue(id))
            throw HostError(QStringLiteral("o servidor respondeu a outra chamada"));
        answer.result = object.value(QLatin1String("result")).toVariant();
        return answer;
    }
    const QJsonObject error = object.value(QLatin1String("error")).toObject();
    answer.isError = true;
    // A missing code reads as 0, and an empty message is replaced, so code 7 without text gives
    // "erro 7 sem mensagem".
    answer.errorCode = error.value(QLatin1String("code")).toInt();
    answer.errorMessage = error.value(QLatin1String("message")).toString();
    if (answer.errorMessage.isEmpty())
        answer.errorMessage = QStringLiteral("erro %1 sem mensagem").arg(answer.errorCode);
    return answer;
}

} // namespace ped::host
