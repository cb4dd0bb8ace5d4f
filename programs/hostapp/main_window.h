#pragma once
// The host's main window: an MDI area for the screens (scrolling when the
// window is smaller than they are), a menu from which each screen module
// and the day's account are opened and through which the open screens are
// reached, and a status bar where a screen says what its last run did.
//
// Keyboard: F10 or Alt opens the menu bar; every menu item has its
// underlined letter. Once a menu closes, the focus is back in the screen in
// front, where it was.
//
// It opens within the screen's available area and, given a state file,
// where and as large as it was when last closed.
#include <QMainWindow>

class QMdiArea;
class QMenu;

namespace ped::hostapp {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `stateFile`: the settings file (INI) that keeps the window's place
    // between runs; none when empty.
    explicit MainWindow(QString moduleFolder, QString stateFile = {}, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_area; }
    QAction *palmImportAction() const { return m_palmImport; }
    QAction *dayAccountAction() const { return m_dayAccount; }
    QMenu *windowMenu() const { return m_windowMenu; }

    // The size the window asks for when no place was saved.
    static QSize preferredSize() { return {1024, 700}; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restorePlace();
    void savePlace() const;
    // Moves and shrinks the window, title bar included, into its screen's
    // available area.
    void keepWithinScreen();
    void fillWindowMenu();
    // Once a menu closed: the menu bar out of its keyboard mode and the
    // focus back in the active screen, where it works.
    void giveFocusBack();

    QString m_moduleFolder;
    QString m_stateFile;
    QMdiArea *m_area;
    QAction *m_palmImport;
    QAction *m_dayAccount;
    QMenu *m_windowMenu;
    bool m_activatedOnce = false;
};

} // namespace ped::hostapp
