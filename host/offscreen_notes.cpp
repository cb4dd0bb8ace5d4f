#include "offscreen_notes.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>

namespace ped::host {

namespace {

bool g_installed = false;
QtMessageHandler g_previous = nullptr;

void dropOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The platform's own words: one line, and only where it is the platform.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support "))
        && !text.contains(QLatin1Char('\n')) && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    if (g_previous)
        g_previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

} // namespace

void quietOffscreenPlatformNotes()
{
    if (g_installed)
        return;
    g_installed = true;
    // Qt gives back its own default handler when no other was installed.
    g_previous = qInstallMessageHandler(dropOffscreenNotes);
}

} // namespace ped::host
