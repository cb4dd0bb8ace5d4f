#include "event_guard.h"

#include "host_context.h"
#include "operation_error.h"

#include <QString>

#include <cstdio>
#include <exception>

namespace ped::host {

namespace {

void report(const QString &text) noexcept
{
    try {
        presenter().error(text);
    } catch (...) {
        // The presenter itself failed; the text must still reach someone.
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    }
}

} // namespace

bool guarded(const std::function<void()> &handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const OperationAborted &aborted) {
        if (!aborted.alreadyShown())
            report(aborted.text());
    } catch (const std::exception &e) {
        report(exceptionText(e));
    } catch (...) {
        report(QStringLiteral("Erro inesperado: a operação foi interrompida."));
    }
    return false;
}

} // namespace ped::host
