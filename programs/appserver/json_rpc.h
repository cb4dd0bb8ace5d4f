#pragma once
// JSON-RPC 2.0 envelopes of the application server: reading one request from
// an HTTP body and writing the answers. Only the envelope lives here; what a
// method does is the service's business (rpc_service.h).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <variant>

namespace ped::appserver {

// The standard JSON-RPC 2.0 error codes, the only ones the server sends.
enum RpcErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
};

struct RpcRequest {
    QString method;
    QJsonArray params;     // positional arguments; empty when the call had none
    QJsonValue id;         // echoed in the answer
    bool notification = false; // no "id": the caller wants no answer
};

struct RpcError {
    int code = kInternalError;
    QString message;
    QJsonValue id = QJsonValue::Null; // null when the request's id could not be read
};

// Reads one request. Anything that is not a single well-formed JSON-RPC 2.0
// request object with positional (or no) parameters comes back as an error.
std::variant<RpcRequest, RpcError> parseRequest(const QByteArray &body);

QByteArray resultAnswer(const QJsonValue &id, const QJsonValue &result);
QByteArray errorAnswer(const RpcError &error);

} // namespace ped::appserver
