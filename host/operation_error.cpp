/*
 * Builds the failure types and gives any exception's text as the user should read it.
 */
#include "operation_error.h"

namespace ped::host {

OperationAborted::OperationAborted(QString text, bool alreadyShown)
    : m_text(std::move(text))
    , m_utf8(m_text.toStdString())
    , m_alreadyShown(alreadyShown)
{
}

HostError::HostError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString exceptionText(const std::exception &e)
{
    if (const auto *aborted = dynamic_cast<const OperationAborted *>(&e))
        return aborted->text();
    return QString::fromUtf8(e.what());
}

} // namespace ped::host
