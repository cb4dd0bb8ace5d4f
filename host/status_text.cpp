#include "status_text.h"

#include "host_context.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace ped::host {

namespace {

constexpr const char *kLabelName = "lblStatusText";

// A label of the status bar rather than its passing message, which the
// menus' tips would wipe out as the mouse goes over them.
QLabel *statusLabel(bool create)
{
    auto *window = qobject_cast<QMainWindow *>(mainWindow());
    if (!window)
        return nullptr;
    QStatusBar *bar = create ? window->statusBar() : window->findChild<QStatusBar *>();
    if (!bar)
        return nullptr;
    auto *label = bar->findChild<QLabel *>(QLatin1String(kLabelName));
    if (!label && create) {
        label = new QLabel(bar);
        label->setObjectName(QLatin1String(kLabelName));
        label->setTextFormat(Qt::PlainText);
        // On a small screen (800 x 600) the line goes on below rather than
        // being cut off before its end.
        label->setWordWrap(true);
        bar->addWidget(label, 1);
    }
    return label;
}

} // namespace

void ShowStatusText(const QString &text)
{
    if (QLabel *label = statusLabel(!text.isEmpty()))
        label->setText(text);
}

QString StatusText()
{
    const QLabel *label = statusLabel(false);
    return label ? label->text() : QString();
}

} // namespace ped::host
