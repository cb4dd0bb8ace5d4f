/*
 * Keeps the host's process-wide state in one Context, built on the first call to context() and
 * shared by every function here. hostConfig() throws HostError until a configuration is set, and
 * presenter() builds a default presenter on its first call when none was set.
 */
#include "host_context.h"

#include "data_module.h"
#include "operation_error.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace ped::host {

namespace {

struct Context {
    std::optional<HostConfig> config;
    // QPointer turns null when the window is destroyed, so mainWindow() then returns null instead
    // of a dangling pointer.
    QPointer<QWidget> mainWindow;
    std::shared_ptr<MessagePresenter> presenter;
};

Context &context()
{
    static Context c;
    return c;
}

} // namespace

void setHostConfig(const HostConfig &config) { context().config = config; }
bool hasHostConfig() { return context().config.has_value(); }
void clearHostConfig() { context().config.reset(); }

const HostConfig &hostConfig()
{
    if (!context().config)
        throw HostError(QStringLiteral("A configuração do sistema não foi carregada."));
    return *context().config;
}

void loadHost(const HostConfig &config)
{
    // The host's connection follows the configuration: the next query opens
    // the database now named.
    dtmDBGeral().close();
    setHostConfig(config);
    QLocale::setDefault(QLocale(config.locale));
}

void setMainWindow(QWidget *window) { context().mainWindow = window; }
QWidget *mainWindow() { return context().mainWindow.data(); }

void setPresenter(std::shared_ptr<MessagePresenter> presenter) { context().presenter = std::move(presenter); }

MessagePresenter &presenter()
{
    auto &p = context().presenter;
    if (!p) {
        // Also null when no application object exists, so such a process gets the presenter
        // writing to stderr.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            p = std::make_shared<DialogPresenter>();
        else
            p = std::make_shared<RecordingPresenter>(stderr);
    }
    return *p;
}

} // namespace ped::host
