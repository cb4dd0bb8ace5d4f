#pragma once
// TfrmPadrImportExport: the standard import/export screen that a module's
// screen derives from. It lives in a sub-window of the host's MDI area:
//
//   grbDadosRel (the screen's own controls)   | panMenu > panBotoes > sbtImportExport
//   ------------------------------------------+----------------------------------
//   panProgresso: pgbProgresso, lblProgresso                       lblCodTela
//
// Creation is two steps: the constructor builds the controls, then the
// creator calls Create(), which places the screen and runs FormCreate. By
// then the derived object is complete, so its FormCreate override is the
// one that runs (a virtual call from the base constructor would not reach it).
//
// Closing asks FormClose for the close action and then carries it out:
// caFree destroys the screen, caHide hides it, caMinimize minimises it,
// caNone keeps it open.
#include <QWidget>

#include <optional>

class QGroupBox;
class QLabel;
class QMdiSubWindow;
class QProgressBar;
class QFrame;

namespace ped::host {

class TButtonFlat;
class TMessages;

enum class CloseAction { caNone, caHide, caFree, caMinimize };

class TfrmPadrImportExport : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPadrImportExport(QWidget *parent = nullptr);
    ~TfrmPadrImportExport() override;

    // Places the screen in the host's MDI area (when there is one and the
    // screen has no parent yet; the sub-window takes the screen's title and
    // icon, and closes with Ctrl+F4 or Ctrl+W) and runs FormCreate. The screen is not
    // shown: the creator shows it. A failure of FormCreate passes to the
    // caller, and the screen is then discarded (deleted once control is back
    // in the event loop): the caller must not keep it.
    void Create();

    // Closes the screen through its sub-window (or itself when it has none),
    // which runs FormClose and carries out its action. False when the
    // screen stays open.
    bool Close();
    // Normal size, visible, in front and active.
    void BringToFront();

    // The client area and the place in the host's window that the screen
    // asks for; a derived screen sets them in its constructor, and Create()
    // sizes and places the sub-window by them. The client area is also the
    // smallest the screen can be made: no control is ever hidden.
    void SetClientSize(int width, int height);
    void SetScreenPosition(int left, int top);
    QSize sizeHint() const override { return m_clientSize; }

    // Gives the focus back to where the user works on the screen, once a
    // menu or a list that took it has closed (the host calls it): the
    // control that had it last, or the first that takes it. A screen that
    // knows better (a code box with its code selected) says so.
    virtual void ReturnFocus();

    // The window that carries the screen: its MDI sub-window, or itself.
    QWidget *container() const;
    QMdiSubWindow *subWindow() const;

    QLabel *lblCodTela;
    QGroupBox *grbDadosRel;
    QFrame *panMenu;
    QFrame *panBotoes;
    TButtonFlat *sbtImportExport;
    QFrame *panProgresso;
    QProgressBar *pgbProgresso;
    QLabel *lblProgresso;
    TMessages *msgPadrao;

signals:
    // The screen became the active window (for a derived FormActivate).
    void Activated();

protected:
    // The standard opening: progress cleared, first control focused.
    // A derived screen calls it first.
    virtual void FormCreate(QObject *sender);
    // The standard closing: the progress strip cleared. A derived screen
    // sets `action` and calls it last.
    virtual void FormClose(QObject *sender, CloseAction &action);

    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Carries out `action` for a close that reached the screen; returns
    // whether the close is accepted.
    bool carryOut(CloseAction action);

    bool m_created = false;
    QSize m_clientSize;
    std::optional<QPoint> m_position;
};

} // namespace ped::host
