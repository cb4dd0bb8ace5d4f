#include "main_window.h"

#include "module_loader.h"

#include "host/application_icon.h"
#include "host/event_guard.h"

#include <QMdiArea>
#include <QMenuBar>

namespace ped::hostapp {

MainWindow::MainWindow(QString moduleFolder, QWidget *parent)
    : QMainWindow(parent)
    , m_moduleFolder(std::move(moduleFolder))
    , m_area(new QMdiArea(this))
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Sistemas Integrados - Retaguarda"));
    setWindowIcon(ped::host::applicationIcon());
    m_area->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_area);
    resize(1024, 700);

    QMenu *pedidos = menuBar()->addMenu(QStringLiteral("&Pedidos"));
    m_palmImport = pedidos->addAction(QStringLiteral("Importação de Dados - PALM"));
    m_palmImport->setObjectName(QStringLiteral("actPalmImport"));
    ped::host::connectGuarded(m_palmImport, &QAction::triggered, this, [this] {
        runModuleEntry(modulePath(m_moduleFolder, QLatin1String(kPalmImportModule)));
    });

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Janela"));
    window->addAction(QStringLiteral("Lado a lado"), m_area, &QMdiArea::tileSubWindows);
    window->addAction(QStringLiteral("Em cascata"), m_area, &QMdiArea::cascadeSubWindows);
    pedidos->addSeparator();
    pedidos->addAction(QStringLiteral("Sair"), this, &QWidget::close);
}

} // namespace ped::hostapp
