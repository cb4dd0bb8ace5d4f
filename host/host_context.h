#pragma once
// The host's process-wide state: the loaded configuration, the main window
// and the message presenter. The host library is a shared library linked by
// the host program and the screen module, so there is exactly one of each
// per process.
#include "host_config.h"
#include "message_presenter.h"

#include <memory>

class QWidget;

namespace ped::host {

// The configuration every host routine reads (FiliProc, WebURL, WebPort,
// dtmDBGeral). hostConfig() throws HostError while none is set.
void setHostConfig(const HostConfig &config);
bool hasHostConfig();
const HostConfig &hostConfig();
void clearHostConfig();
// Makes the configuration the host's (closing the host's database
// connection, which reopens from it on next use) and its locale the
// application's default (dates and numbers of the screens follow it).
void loadHost(const HostConfig &config);

// The window that dialogs and the busy indicator sit over; may be null
// (command line, tests without a main window).
void setMainWindow(QWidget *window);
QWidget *mainWindow();

// The presenter of every message box. Until one is set, a QApplication
// process gets a DialogPresenter and any other process a RecordingPresenter
// that echoes to stderr.
void setPresenter(std::shared_ptr<MessagePresenter> presenter);
MessagePresenter &presenter();

} // namespace ped::host
