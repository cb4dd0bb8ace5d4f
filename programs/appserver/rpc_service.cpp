#include "rpc_service.h"

#include "history_text.h"

#include <QDate>
#include <QJsonObject>
#include <QTime>

namespace ped::appserver {

namespace {

struct TextArgument {
    const char *column; // named in the refusal, so the caller knows which one
    int maxLength;      // the column's width in HISTORICO_PALM
    bool required;      // a history entry without it names nobody
};

// The six arguments of GravaHistorico, in call order. The date-time is text
// too and is checked for its form separately.
const TextArgument kHistoryArguments[6] = {
    {"CDFILIAL", 10, true}, {"CDPALM", 3, true}, {"DSMENSAGEM", 200, false},
    {"DTHISTORICO", 19, true}, {"IDPARAM1", 10, false}, {"IDPARAM2", 10, false},
};

} // namespace

RpcService::RpcService(HistoryStore &store)
    : store_(store)
{
}

QByteArray RpcService::answer(const QByteArray &body)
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
        result = gravaHistorico(request, error);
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

QJsonValue RpcService::gravaHistorico(const RpcRequest &request, RpcError &error)
{
    error.code = kInvalidParams;
    if (request.params.size() != 6) {
        error.message = QStringLiteral("GravaHistorico espera 6 argumentos; recebeu %1.").arg(request.params.size());
        return {};
    }
    QString values[6];
    for (int i = 0; i < 6; ++i) {
        const QJsonValue value = request.params.at(i);
        const TextArgument &arg = kHistoryArguments[i];
        if (!value.isString()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) deve ser texto.").arg(i + 1).arg(QLatin1String(arg.column));
            return {};
        }
        values[i] = value.toString();
        if (arg.required && values[i].trimmed().isEmpty()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) não pode ser vazio.").arg(i + 1).arg(QLatin1String(arg.column));
            return {};
        }
        if (const QString fault = historyTextFault(values[i], arg.maxLength); !fault.isEmpty()) {
            error.message = QStringLiteral("Argumento %1 de GravaHistorico (%2) %3.").arg(i + 1).arg(QLatin1String(arg.column), fault);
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

    const RecordOutcome outcome = store_.record({values[0], values[1], values[2], values[3], values[4], values[5]});
    error.message.clear();
    if (!outcome.ok)
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("message"), outcome.message}};
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("entry"), outcome.entry}};
}

} // namespace ped::appserver
