#include "net_connection.h"

#include "host_context.h"
#include "operation_error.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace ped::host {

namespace {

QJsonValue argumentValue(const QVariant &arg)
{
    // The server reads date-times as local wall-clock text, the way the
    // history shows them; a QDateTime would otherwise go out in UTC form.
    if (arg.typeId() == QMetaType::QDateTime)
        return arg.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return QJsonValue::fromVariant(arg);
}

QString transportReason(QNetworkReply::NetworkError error, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("conexão recusada (o servidor não está no ar?)");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("endereço não encontrado");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("o servidor fechou a conexão antes de responder");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("sem resposta no tempo limite");
    default:
        return qtText;
    }
}

} // namespace

TNetConnection::TNetConnection(QObject *parent)
    : QObject(parent)
{
}

int TNetConnection::TimeoutMs() const
{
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
        m_manager.reset(); // closes its open HTTP connections
        return;
    }

    if (m_beforeConnect)
        m_beforeConnect(this);
    if (m_host.trimmed().isEmpty() || m_port < 1 || m_port > 65535)
        throw HostError(QStringLiteral("Endereço do servidor de aplicação inválido: \"%1\" porta %2.").arg(m_host).arg(m_port));

    Answer answer;
    try {
        answer = exchange(QStringLiteral("Ping"), {});
    } catch (const HostError &e) {
        throw HostError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2").arg(address(), e.message()));
    }
    if (answer.isError)
        throw HostError(QStringLiteral("O servidor de aplicação em %1 não oferece o objeto \"%2\": %3")
                            .arg(address(), m_serverName, answer.errorMessage));
    if (answer.result.toMap().value(QStringLiteral("ok")) != QVariant(true))
        throw HostError(QStringLiteral("O servidor de aplicação em %1 deu uma resposta inesperada ao conectar.").arg(address()));
    m_connected = true;
}

QVariant TNetConnection::Call(const QString &method, const QVariantList &args)
{
    if (!m_connected)
        throw HostError(QStringLiteral("A conexão com o servidor de aplicação não está aberta (chamada de %1).").arg(method));
    Answer answer;
    try {
        answer = exchange(method, args);
    } catch (const HostError &e) {
        // The user has to know which server failed, not only how.
        throw HostError(QStringLiteral("A chamada de %1 ao servidor de aplicação em %2 falhou: %3")
                            .arg(method, address(), e.message()));
    }
    if (!answer.isError)
        return answer.result;
    if (m_throwException)
        throw HostError(QStringLiteral("O servidor de aplicação em %1 recusou a chamada de %2: %3")
                            .arg(address(), method, answer.errorMessage));
    return QVariantMap{{QStringLiteral("error"),
                        QVariantMap{{QStringLiteral("code"), answer.errorCode},
                                    {QStringLiteral("message"), answer.errorMessage}}}};
}

TNetConnection::Answer TNetConnection::exchange(const QString &method, const QVariantList &args)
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
    const qint64 id = m_nextId++;
    const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), m_serverName + QLatin1Char('.') + method},
                           {QStringLiteral("params"), params},
                           {QStringLiteral("id"), id}};

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_host);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/rpc"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    QNetworkReply *reply = m_manager->post(request, QJsonDocument(call).toJson(QJsonDocument::Compact));
    std::unique_ptr<QNetworkReply> owner(reply);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    const int timeoutMs = TimeoutMs();
    bound.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    bound.stop();

    if (timedOut)
        throw HostError(QStringLiteral("sem resposta em %1 ms (chamada de %2)").arg(timeoutMs).arg(method));

    // Error answers may come with an HTTP error status (405, 413, ...): the
    // body decides, as long as it is a JSON-RPC answer.
    const QByteArray body = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    const QJsonObject object = doc.object();
    const bool isAnswer = parseError.error == QJsonParseError::NoError && doc.isObject()
        && object.value(QLatin1String("jsonrpc")).toString() == QLatin1String("2.0")
        && (object.contains(QLatin1String("result")) || object.value(QLatin1String("error")).isObject());
    if (!isAnswer) {
        if (reply->error() != QNetworkReply::NoError)
            throw HostError(transportReason(reply->error(), reply->errorString()));
        throw HostError(QStringLiteral("resposta ilegível do servidor à chamada de %1").arg(method));
    }

    Answer answer;
    if (object.contains(QLatin1String("result"))) {
        if (object.value(QLatin1String("id")) != QJsonValue(id))
            throw HostError(QStringLiteral("o servidor respondeu a outra chamada que não %1").arg(method));
        answer.result = object.value(QLatin1String("result")).toVariant();
        return answer;
    }
    const QJsonObject error = object.value(QLatin1String("error")).toObject();
    answer.isError = true;
    answer.errorCode = error.value(QLatin1String("code")).toInt();
    answer.errorMessage = error.value(QLatin1String("message")).toString();
    if (answer.errorMessage.isEmpty())
        answer.errorMessage = QStringLiteral("erro %1 sem mensagem").arg(answer.errorCode);
    return answer;
}

} // namespace ped::host
