/*
 * Thin routines over the host state: MensErro reports through the process presenter, and FiliProc,
 * WebURL and WebPort read hostConfig(), so they need a configuration set first.
 */
#include "host_routines.h"

#include "host_context.h"
#include "operation_error.h"

namespace ped::host {

void MensErro(const QString &text, bool endOperation)
{
    presenter().error(text);
    if (endOperation)
        throw OperationAborted(text, true);
}

bool EmptyString(const QString &text) { return text.trimmed().isEmpty(); }

QString Ajusta(const QString &text, int width)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= width)
        return trimmed;
    // " 42 " with width 4: trimmed to "42", two zeros prepended, giving "0042".
    return QString(width - trimmed.size(), QLatin1Char('0')) + trimmed;
}

QString FiliProc() { return hostConfig().branch; }
QString WebURL() { return hostConfig().serverHost; }
int WebPort() { return hostConfig().serverPort; }

} // namespace ped::host
