/*
 * Turns a request body into a JSON-RPC 2.0 call or the error to answer it with, and builds the
 * compact result and error answers. parseRequest checks in a fixed order: the JSON itself, then
 * batches, then the top-level type, the id, the version, the method and the params. Once a usable
 * id has been read, every later refusal carries it, so the caller can match the error to its call.
 */
#include "json_rpc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ped::appserver {

namespace {

RpcError invalid(const QString &message, const QJsonValue &id = QJsonValue::Null)
{
    return RpcError{kInvalidRequest, message, id};
}

} // namespace

std::variant<RpcRequest, RpcError> parseRequest(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Qt reads only objects and arrays at the top; a lone number or
        // text is still JSON, just not a request.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']');
        if (wrapped.isArray() && wrapped.array().size() == 1)
            return invalid(QStringLiteral("A requisição deve ser um objeto JSON-RPC."));
        return RpcError{kParseError, QStringLiteral("JSON inválido: %1 (posição %2).")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset)};
    }
    if (doc.isArray())
        return invalid(QStringLiteral("Lotes de chamadas não são aceitos: envie uma chamada por requisição."));
    if (!doc.isObject())
        return invalid(QStringLiteral("A requisição deve ser um objeto JSON-RPC."));

    const QJsonObject object = doc.object();
    // An id that is neither text, number nor null is not echoed back: the
    // caller could not match it anyway.
    QJsonValue id = QJsonValue::Null;
    // Only an absent id makes a notification: "id": null is a call that gets an answer with a null
    // id.
    bool notification = !object.contains(QLatin1String("id"));
    if (!notification) {
        const QJsonValue raw = object.value(QLatin1String("id"));
        // The refusal carries a null id, because this id cannot be echoed.
        if (!raw.isString() && !raw.isDouble() && !raw.isNull())
            return invalid(QStringLiteral("O campo \"id\" deve ser texto, número ou nulo."));
        id = raw;
    }
    // A missing or non-text "jsonrpc" reads as empty text here, so it is refused the same way as a
    // wrong version.
    if (object.value(QLatin1String("jsonrpc")).toString() != QLatin1String("2.0"))
        return invalid(QStringLiteral("O campo \"jsonrpc\" deve ser \"2.0\"."), id);
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString() || method.toString().isEmpty())
        return invalid(QStringLiteral("O campo \"method\" deve ser um texto não vazio."), id);

    RpcRequest request;
    request.method = method.toString();
    request.id = id;
    request.notification = notification;
    if (object.contains(QLatin1String("params"))) {
        const QJsonValue params = object.value(QLatin1String("params"));
        // Named arguments are refused as invalid params rather than an invalid request, so the
        // caller learns that only positional lists are read. When "params" is absent, the request
        // keeps its default params.
        if (params.isObject())
            return RpcError{kInvalidParams, QStringLiteral("Os argumentos são posicionais: \"params\" deve ser uma lista."), id};
        if (!params.isArray())
            return invalid(QStringLiteral("O campo \"params\" deve ser uma lista."), id);
        request.params = params.toArray();
    }
    return request;
}

QByteArray resultAnswer(const QJsonValue &id, const QJsonValue &result)
{
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("result"), result},
                       {QStringLiteral("id"), id}};
    // The id is always written, and it is null for a call whose id was never read.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray errorAnswer(const RpcError &error)
{
    QJsonObject body{{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}};
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("error"), body},
                       {QStringLiteral("id"), error.id}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace ped::appserver
