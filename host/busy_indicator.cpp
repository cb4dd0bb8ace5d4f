#include "busy_indicator.h"

#include "host_context.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ped::host {

namespace {

QPointer<QWidget> &current()
{
    static QPointer<QWidget> indicator;
    return indicator;
}

QWidget *makeIndicator(QWidget *over, const QString &text)
{
    // A child of the main window sits over it without a window of its own;
    // without a main window it becomes a small tool window.
    auto *panel = new QFrame(over, over ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint);
    panel->setObjectName(QStringLiteral("BusyIndicator"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel);
    auto *label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("lblBusy"));
    label->setAlignment(Qt::AlignCenter);
    auto *bar = new QProgressBar(panel);
    bar->setRange(0, 0); // moving bar: no known end
    bar->setTextVisible(false);
    layout->addWidget(label);
    layout->addWidget(bar);
    panel->adjustSize();
    panel->resize(qMax(panel->width(), 320), panel->height());
    if (over)
        panel->move((over->width() - panel->width()) / 2, (over->height() - panel->height()) / 2);
    return panel;
}

} // namespace

QString showAviText(int kind)
{
    switch (kind) {
    case saConnecting:
        return QStringLiteral("Conectando ao servidor de aplicação...");
    case saRecording:
        return QStringLiteral("Gravando histórico...");
    default:
        return QStringLiteral("Aguarde...");
    }
}

void ActiveShowAvi(QWidget *mainWindowArg, int kind)
{
    DeactiveShowAvi();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no widgets in a command-line process
    QWidget *over = mainWindowArg ? mainWindowArg : mainWindow();
    QWidget *panel = makeIndicator(over, showAviText(kind));
    current() = panel;
    panel->show();
    panel->raise();
    panel->repaint();
    // Let the window system paint it before the caller blocks; keyboard and
    // mouse wait, so nothing can start a second operation meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DeactiveShowAvi()
{
    QPointer<QWidget> &panel = current();
    if (!panel)
        return;
    panel->hide();
    delete panel.data();
    panel = nullptr;
}

QWidget *busyIndicator() { return current().data(); }

} // namespace ped::host
