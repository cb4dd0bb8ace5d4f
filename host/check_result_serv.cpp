/*
 * Decides whether an application-server answer is a success and turns any other answer into the
 * text the user sees. ServerAnswerFailure accepts only a map whose "ok" is a Boolean true.
 * Anything else goes to failureMessage, which tries, in order, the server's refusal message, an
 * error object's message, a generic refusal, and a capped compact rendering of the unrecognised
 * answer. CheckResultServ reports that text through MensErro and otherwise returns the answer's
 * "entry".
 */
#include "check_result_serv.h"

#include "host_routines.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace ped::host {

namespace {

// The server's own words when the answer carries them, else why the answer
// is not one.
QString failureMessage(const QVariant &answer)
{
    const QVariantMap map = answer.toMap();
    const QString message = map.value(QStringLiteral("message")).toString().trimmed();
    // The server's own message is used only beside an explicit false "ok"; a message next to any
    // other "ok" falls through to the later cases.
    if (map.value(QStringLiteral("ok")) == QVariant(false) && !message.isEmpty())
        return message;
    const QVariantMap error = map.value(QStringLiteral("error")).toMap();
    const QString errorMessage = error.value(QStringLiteral("message")).toString().trimmed();
    if (!errorMessage.isEmpty())
        return QStringLiteral("O servidor de aplicação recusou a chamada: %1").arg(errorMessage);
    if (map.value(QStringLiteral("ok")) == QVariant(false))
        return QStringLiteral("O servidor de aplicação recusou a gravação sem dar o motivo.");
    QString shown = QString::fromUtf8(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact));
    // When the JSON rendering is empty, the variant's own text is shown, or "(nenhuma)" for an
    // invalid variant.
    if (shown.isEmpty())
        shown = answer.isValid() ? answer.toString() : QStringLiteral("(nenhuma)");
    // Example: a 250-character rendering is cut to its first 200 characters plus an ellipsis.
    if (shown.size() > 200)
        shown = shown.left(200) + QStringLiteral("…");
    return QStringLiteral("Resposta do servidor de aplicação não reconhecida: %1").arg(shown);
}

} // namespace

std::optional<QString> ServerAnswerFailure(const QVariant &answer)
{
    const QVariant ok = answer.toMap().value(QStringLiteral("ok"));
    // Only a real Boolean true counts: "true" as text or 1 is not an answer
    // this server gives.
    if (answer.typeId() == QMetaType::QVariantMap && ok.typeId() == QMetaType::Bool && ok.toBool())
        return std::nullopt;
    return failureMessage(answer);
}

QVariant CheckResultServ(const QVariant &answer, bool endOperation, int failureValue)
{
    if (const std::optional<QString> why = ServerAnswerFailure(answer)) {
        MensErro(*why, endOperation);
        // Reached when MensErro returns instead of throwing.
        return failureValue;
    }
    const QVariant entry = answer.toMap().value(QStringLiteral("entry"));
    // A success that carries no "entry" returns true.
    return entry.isValid() ? entry : QVariant(true);
}

} // namespace ped::host
