#pragma once
// The day's account in the host's workspace: for today and each handheld,
// what each import wrote into the day's file and whether the application
// server recorded its history, the imports left unfinished and the HotSyncs
// waiting in Backup folders (office/day_account.h), with the day's totals
// and what is owed. It reads the import folder and the HotSync users that
// the import screen reads, from the host's settings.
//
// The host opens it from its menu through the module's entry ContaDiaProc;
// it is read again after every import run of the screen, and with F5 or its
// button. Ctrl+C copies the whole account as text, as `ped06300 report`
// prints it.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

class TfrmContaDia : public QWidget {
    Q_OBJECT
public:
    TfrmContaDia();
    ~TfrmContaDia() override;

    // Reads the account again, for today.
    void Atualiza();
    // The account as text: what Ctrl+C copies.
    QString text() const { return m_text; }

    QLabel *lblTitulo;
    QTableWidget *grdConta;
    QLabel *lblResumo;
    QPushButton *btnAtualizar;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void copy() const;

    QString m_text;
};

// The one account window, empty when there is none.
extern QPointer<TfrmContaDia> frmContaDia;

// Opens the account window in the workspace, or brings back the open one,
// read afresh.
void CriaContaDia();
// Reads the open account window again; nothing when none is open.
void RefreshContaDia();
