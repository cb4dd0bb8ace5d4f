#include "main_window.h"

#include "module_loader.h"
#include "window_placement.h"

#include "host/application_icon.h"
#include "host/event_guard.h"
#include "host/padr_import_export.h"

#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace ped::hostapp {

namespace {

constexpr const char *kPlaceKey = "MainWindow/place";
constexpr const char *kMaximizedKey = "MainWindow/maximized";

QScreen *screenFor(const QRect &frame)
{
    if (QScreen *screen = QGuiApplication::screenAt(frame.center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

MainWindow::MainWindow(QString moduleFolder, QString stateFile, QWidget *parent)
    : QMainWindow(parent)
    , m_moduleFolder(std::move(moduleFolder))
    , m_stateFile(std::move(stateFile))
    , m_area(new QMdiArea(this))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Sistemas Integrados - Retaguarda"));
    setWindowIcon(ped::host::applicationIcon());
    m_area->setObjectName(QStringLiteral("mdiArea"));
    // A window smaller than a screen scrolls to the rest of it instead of
    // cutting it off: every control stays within reach.
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_area);
    statusBar()->setObjectName(QStringLiteral("stbPrincipal"));

    QMenu *pedidos = menuBar()->addMenu(QStringLiteral("&Pedidos"));
    m_palmImport = pedidos->addAction(QStringLiteral("&Importação de Dados - PALM"));
    m_palmImport->setObjectName(QStringLiteral("actPalmImport"));
    ped::host::connectGuarded(m_palmImport, &QAction::triggered, this, [this] {
        runModuleEntry(modulePath(m_moduleFolder, QLatin1String(kPalmImportModule)));
    });
    m_dayAccount = pedidos->addAction(QStringLiteral("&Conta do dia"));
    m_dayAccount->setObjectName(QStringLiteral("actDayAccount"));
    ped::host::connectGuarded(m_dayAccount, &QAction::triggered, this, [this] {
        runModuleEntry(modulePath(m_moduleFolder, QLatin1String(kPalmImportModule)), kDayAccountEntry);
    });
    pedidos->addSeparator();
    pedidos->addAction(QStringLiteral("&Sair"), this, &QWidget::close);

    // The open screens are listed each time the menu opens.
    m_windowMenu = menuBar()->addMenu(QStringLiteral("&Janela"));
    m_windowMenu->setObjectName(QStringLiteral("mnuJanela"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::fillWindowMenu);
    fillWindowMenu();

    // Alt opens the menu bar through the style; F10 as on other desktops.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        const QList<QAction *> menus = menuBar()->actions();
        if (!menus.isEmpty())
            menuBar()->setActiveAction(menus.first());
    });

    // However a menu closes, the focus goes back to the screen in front.
    for (QAction *menu : menuBar()->actions())
        if (menu->menu())
            connect(menu->menu(), &QMenu::aboutToHide, this,
                    [this] { QTimer::singleShot(0, this, &MainWindow::giveFocusBack); });

    restorePlace();
}

void MainWindow::giveFocusBack()
{
    // Another menu opened in its place (the arrows go from menu to menu),
    // or its item opened a dialog: the focus is theirs for now.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return;
    // Esc in a menu leaves the menu bar in its keyboard mode, where it
    // would take the digits the clerk types next; leaving that mode gives
    // the focus back to the control that had it.
    if (menuBar()->hasFocus()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menuBar(), &escape);
    }
    // The menu bar took the focus from the screen's box, which lost its
    // selection then: the screen puts both back.
    if (QMdiSubWindow *sub = m_area->activeSubWindow())
        if (auto *screen = qobject_cast<ped::host::TfrmPadrImportExport *>(sub->widget()))
            screen->ReturnFocus();
}

void MainWindow::fillWindowMenu()
{
    m_windowMenu->clear();
    m_windowMenu->addAction(QStringLiteral("&Lado a lado"), m_area, &QMdiArea::tileSubWindows);
    m_windowMenu->addAction(QStringLiteral("Em &cascata"), m_area, &QMdiArea::cascadeSubWindows);
    const QList<QMdiSubWindow *> open = m_area->subWindowList();
    if (open.isEmpty())
        return;
    m_windowMenu->addSeparator();
    auto *group = new QActionGroup(m_windowMenu);
    int number = 0;
    for (QMdiSubWindow *sub : open) {
        ++number;
        // The digit is the item's key, from 1 to 9 as the usual window list.
        const QString key = number <= 9 ? QStringLiteral("&%1 ").arg(number) : QStringLiteral("%1 ").arg(number);
        QString title = sub->windowTitle();
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *action = m_windowMenu->addAction(key + title);
        action->setCheckable(true);
        action->setChecked(sub == m_area->activeSubWindow());
        group->addAction(action);
        connect(action, &QAction::triggered, m_area, [this, sub] { m_area->setActiveSubWindow(sub); });
    }
}

void MainWindow::restorePlace()
{
    // The place is the client area's: the frame round it is the window
    // system's, and may differ from one run to the next.
    QRect place;
    bool maximized = false;
    if (!m_stateFile.isEmpty()) {
        const QSettings state(m_stateFile, QSettings::IniFormat);
        place = state.value(QLatin1String(kPlaceKey)).toRect();
        maximized = state.value(QLatin1String(kMaximizedKey), false).toBool();
    }
    QScreen *screen = place.isValid() ? screenFor(place) : QGuiApplication::primaryScreen();
    if (!screen) {
        resize(preferredSize());
        return;
    }
    // Before the window shows its frame is not known: the client area is
    // fitted here, and keepWithinScreen() makes room for the frame once the
    // window system has put it round the window.
    const QRect available = screen->availableGeometry();
    setGeometry(place.isValid() ? fitWithin(available, place) : firstPlacement(available, preferredSize()));
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::keepWithinScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    QScreen *screen = screenFor(frameGeometry());
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    const QRect fitted = fitWithin(screen->availableGeometry(), frame);
    if (fitted == frame)
        return;
    const QSize border = frame.size() - size();
    resize(fitted.size() - border);
    move(fitted.topLeft());
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The window system puts the frame (title bar, borders) round the
    // window once it shows it.
    QTimer::singleShot(0, this, &MainWindow::keepWithinScreen);
}

bool MainWindow::event(QEvent *event)
{
    // A window manager may put its frame round the window only after the
    // window showed; by its first activation the frame is there.
    if (event->type() == QEvent::WindowActivate && !m_activatedOnce) {
        m_activatedOnce = true;
        QTimer::singleShot(0, this, &MainWindow::keepWithinScreen);
    }
    return QMainWindow::event(event);
}

void MainWindow::savePlace() const
{
    if (m_stateFile.isEmpty())
        return;
    QSettings state(m_stateFile, QSettings::IniFormat);
    state.setValue(QLatin1String(kMaximizedKey), isMaximized());
    // A maximised window keeps the place it comes back to.
    state.setValue(QLatin1String(kPlaceKey), isMaximized() || isMinimized() ? normalGeometry() : geometry());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    savePlace();
    QMainWindow::closeEvent(event);
}

} // namespace ped::hostapp
