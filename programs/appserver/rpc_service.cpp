#include "rpc_service.h"

#include "history_text.h"

#include "host/history_table.h"

#include <QDate>
#include <QJsonObject>
#include <QTime>

#include <algorithm>

namespace ped::appserver {

namespace {

// Arguments without which a history entry names nobody: the branch, the
// handheld and the date-time (CDFILIAL, CDPALM, DTHISTORICO).
constexpr bool kRequired[6] = {true, true, false, true, false, false};

constexpr int kMaxIdempotencyKey = host::kHistoryIdempotencyKey.width;

// No key at all is a call as any other (an older desktop's). A key must be
// one, short and plain, so it can be kept and compared as it came: an empty
// one would record a new row on every retry, and of two, either could be
// the one meant. Empty when the keys are fine.
QString idempotencyKeyFault(const QList<QByteArray> &keys)
{
    if (keys.size() > 1)
        return QStringLiteral("A chamada traz %1 cabeçalhos Idempotency-Key: envie um só, com a chave do lote.")
            .arg(keys.size());
    if (keys.isEmpty())
        return {};
    const QByteArray &key = keys.first();
    if (key.trimmed().isEmpty())
        return QStringLiteral("Idempotency-Key vazia: envie a chave do lote ou deixe o cabeçalho de fora.");
    const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (key.size() > kMaxIdempotencyKey || !plain)
        return QStringLiteral("Idempotency-Key inválida: de 1 a %1 letras, dígitos, \"-\" ou \"_\".").arg(kMaxIdempotencyKey);
    return {};
}

} // namespace

RpcService::RpcService(HistoryStore &store)
    : m_store(store)
{
}

QByteArray RpcService::answer(const QByteArray &body, const QList<QByteArray> &idempotencyKeys)
{
    auto parsed = parseRequest(body);
    if (auto *error = std::get_if<RpcError>(&parsed))
        return errorAnswer(*error);
    const RpcRequest &request = std::get<RpcRequest>(parsed);

    const QString object = QString::fromLatin1(kServerObject);
    const qsizetype dot = request.method.lastIndexOf(QLatin1Char('.'));
    const QString objectName = dot < 0 ? QString() : request.method.left(dot);
    const QString methodName = dot < 0 ? request.method : request.method.mid(dot + 1);

    RpcError error{kInternalError, QString(), request.id};
    QJsonValue result;
    if (objectName != object) {
        error.code = kMethodNotFound;
        error.message = QStringLiteral("Objeto de servidor desconhecido: \"%1\" (este servidor oferece \"%2\").")
                            .arg(objectName, object);
    } else if (methodName == QLatin1String("Ping")) {
        if (onCall)
            onCall(request.method);
        result = ping(request, error);
    } else if (methodName == QLatin1String("GravaHistorico")) {
        if (onCall)
            onCall(request.method);
        result = gravaHistorico(request, idempotencyKeys, error);
    } else {
        error.code = kMethodNotFound;
        error.message = QStringLiteral("Método desconhecido: \"%1\" no objeto \"%2\".").arg(methodName, object);
    }

    if (request.notification)
        return {};
    if (!error.message.isEmpty())
        return errorAnswer(error);
    return resultAnswer(request.id, result);
}

QJsonValue RpcService::ping(const RpcRequest &request, RpcError &error)
{
    if (!request.params.isEmpty()) {
        error.code = kInvalidParams;
        error.message = QStringLiteral("Ping não recebe argumentos; recebeu %1.").arg(request.params.size());
        return {};
    }
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("object"), QString::fromLatin1(kServerObject)}};
}

QJsonValue RpcService::gravaHistorico(const RpcRequest &request, const QList<QByteArray> &idempotencyKeys,
                                      RpcError &error)
{
    error.code = kInvalidParams;
    if (const QString fault = idempotencyKeyFault(idempotencyKeys); !fault.isEmpty()) {
        error.message = fault;
        return {};
    }
    const QByteArray idempotencyKey = idempotencyKeys.value(0);
    if (request.params.size() != 6) {
        error.message = QStringLiteral("GravaHistorico espera 6 argumentos; recebeu %1.").arg(request.params.size());
        return {};
    }
    QString values[6];
    for (int i = 0; i < 6; ++i) {
        const QJsonValue value = request.params.at(i);
        const host::HistoryColumn &arg = host::kHistoryArguments[i];
        if (!value.isString()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) deve ser texto.").arg(i + 1).arg(QLatin1String(arg.name));
            return {};
        }
        values[i] = value.toString();
        if (kRequired[i] && values[i].trimmed().isEmpty()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) não pode ser vazio.").arg(i + 1).arg(QLatin1String(arg.name));
            return {};
        }
        if (const QString fault = historyTextFault(values[i], arg.width); !fault.isEmpty()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) %3.").arg(i + 1).arg(QLatin1String(arg.name), fault);
            return {};
        }
    }
    // Date and time are checked apart: a local time that a daylight-saving
    // change skips is still what the handheld's desk clock showed.
    const QString &stamp = values[3];
    const QDate day = QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(stamp.mid(11), QStringLiteral("HH:mm:ss"));
    if (stamp.size() != 19 || stamp.at(10) != QLatin1Char('T') || !day.isValid() || !time.isValid()) {
        error.message = QStringLiteral("Argumento 4 de GravaHistorico (DTHISTORICO) deve ser data e hora local no formato "
                                       "aaaa-MM-ddTHH:mm:ss; recebeu \"%1\".").arg(values[3]);
        return {};
    }

    const RecordOutcome outcome = m_store.record(
        {values[0], values[1], values[2], values[3], values[4], values[5], QString::fromLatin1(idempotencyKey)});
    if (outcome.keyOfAnotherHandheld) {
        error.message = outcome.message;
        return {};
    }
    error.message.clear();
    if (!outcome.ok)
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("message"), outcome.message}};
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("entry"), outcome.entry}};
}

} // namespace ped::appserver
