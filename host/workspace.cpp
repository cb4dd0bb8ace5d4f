#include "workspace.h"

#include "host_context.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace ped::host {

namespace {

// Ctrl+F4 closes an MDI child window, and Ctrl+W as well. Qt gives the
// sub-window's own "Close" only the keys of the desktop's key scheme (on X11
// Ctrl+W alone); the missing ones are added to that same action, since a
// second action with the same key would make both ambiguous and dead.
void addCloseKeys(QMdiSubWindow *sub)
{
    QMenu *menu = sub->systemMenu();
    if (!menu || menu->actions().isEmpty())
        return;
    const QList<QKeySequence> platformKeys = QKeySequence::keyBindings(QKeySequence::Close);
    QAction *close = menu->actions().constLast(); // the system menu ends with it
    for (QAction *action : menu->actions())
        if (!platformKeys.isEmpty() && action->shortcuts() == platformKeys)
            close = action;
    QList<QKeySequence> keys = close->shortcuts();
    for (const QKeySequence &key : {QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_W)})
        if (!keys.contains(key))
            keys << key;
    close->setShortcuts(keys);
}

} // namespace

QMdiArea *workspace()
{
    QWidget *main = mainWindow();
    if (!main)
        return nullptr;
    if (auto *window = qobject_cast<QMainWindow *>(main))
        if (auto *area = qobject_cast<QMdiArea *>(window->centralWidget()))
            return area;
    return main->findChild<QMdiArea *>();
}

QMdiSubWindow *addToWorkspace(QWidget *window)
{
    QMdiArea *area = workspace();
    if (!area)
        return nullptr;
    QMdiSubWindow *sub = area->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(window->windowTitle());
    sub->setWindowIcon(window->windowIcon());
    addCloseKeys(sub);
    return sub;
}

} // namespace ped::host
