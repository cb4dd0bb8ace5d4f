#pragma once
// The host's main window: an MDI area for the screens and a menu from
// which each screen module is opened.
#include <QMainWindow>

class QMdiArea;

namespace ped::hostapp {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QString moduleFolder, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_area; }
    QAction *palmImportAction() const { return m_palmImport; }

private:
    QString m_moduleFolder;
    QMdiArea *m_area;
    QAction *m_palmImport;
};

} // namespace ped::hostapp
