#pragma once
// The server object "PED06300.RDMIMPPALM" and its methods, reached by the
// JSON-RPC method name "<object>.<method>":
//
//   PED06300.RDMIMPPALM.Ping            no arguments; proves the object is there
//   PED06300.RDMIMPPALM.GravaHistorico  six text arguments; records a history entry
//
// A call of GravaHistorico that carries an idempotency key (one HTTP header
// "Idempotency-Key": 1 to 64 letters, digits, "-" or "_") is recorded once
// for that key: a repeated call from the same branch and handheld gets the
// answer the first one got and records nothing. The import sends its
// batch's and handheld's identity there, so a call whose answer was lost, or
// that the clerk repeats, leaves one entry. A key that is another branch's
// or handheld's, an empty key and two keys are refused: each would lose or
// misplace an entry.
//
// Names are matched exactly. docs/application-server.md describes the calls
// and the answers.
#include "history_store.h"
#include "json_rpc.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace ped::appserver {

inline constexpr const char *kServerObject = "PED06300.RDMIMPPALM";

class RpcService {
public:
    explicit RpcService(HistoryStore &store);

    // Answers one HTTP body, with the values of the request's
    // Idempotency-Key headers (none when it had none, as an older desktop
    // sends). An empty answer means the request was a notification and gets
    // no body. Never throws for anything a caller sends.
    QByteArray answer(const QByteArray &body, const QList<QByteArray> &idempotencyKeys = {});

    // Called with the method name before a well-formed call runs, so an
    // operator (and the shutdown test) can see which calls are under way.
    std::function<void(const QString &method)> onCall;

private:
    QJsonValue ping(const RpcRequest &request, RpcError &error);
    QJsonValue gravaHistorico(const RpcRequest &request, const QList<QByteArray> &idempotencyKeys, RpcError &error);

    HistoryStore &m_store;
};

} // namespace ped::appserver
