#pragma once
// CheckResultServ: reads the application server's answer to a recording
// call (docs/application-server.md) and ends the operation when it is not
// a success.
//
//   success  {"ok": true, "entry": N}         returns N (true when no entry)
//   refusal  {"ok": false, "message": "..."}  shows the server's message
//   error    {"error": {"message": "..."}}    (TNetConnection with
//            ThrowException false) shows the error's message
//   anything else                             shows that the answer could not
//                                             be read: never taken for success
#include <QString>
#include <QVariant>

#include <optional>

namespace ped::host {

// Why `answer` is not a success, in the words CheckResultServ would show;
// nothing for a success. For a caller that must say more than the server's
// words before the operation ends.
std::optional<QString> ServerAnswerFailure(const QVariant &answer);

// A failure is shown through MensErro(message, endOperation): with
// `endOperation` set it throws OperationAborted; with it clear it returns
// `failureValue`, so a caller that goes on can tell the outcome.
QVariant CheckResultServ(const QVariant &answer, bool endOperation, int failureValue);

} // namespace ped::host
