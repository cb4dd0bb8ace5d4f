#include "event_guard.h"

#include "busy_indicator.h"
#include "host_context.h"
#include "operation_error.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <exception>

namespace ped::host {

namespace {

// A failed operation leaves neither the busy indicator nor the hourglass
// behind: the user must be able to go on working.
void tidyAfterFailure() noexcept
{
    try {
        DeactiveShowAvi();
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            while (QGuiApplication::overrideCursor())
                QGuiApplication::restoreOverrideCursor();
    } catch (...) {
    }
}

void report(const QString &text) noexcept
{
    tidyAfterFailure();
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
        if (aborted.alreadyShown())
            tidyAfterFailure();
        else
            report(aborted.text());
    } catch (const std::exception &e) {
        report(exceptionText(e));
    } catch (...) {
        report(QStringLiteral("Erro inesperado: a operação foi interrompida."));
    }
    return false;
}

} // namespace ped::host
