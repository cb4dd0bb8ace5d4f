#pragma once
// Cli_ped06300: the screen "Importação de Dados - PALM" and the module's
// state around it.
//
//   grbDadosRel
//     grbPalm      lblPalm  medCdPalm  btnPalm  edtNmPalm
//     grbArquivo   edtDiretorio
//   panMenu > panBotoes > sbtImportExport       (the import run)
//   panProgresso: pgbProgresso, lblProgresso, lblCodTela "PED06300"
//
// The screen is the import run's front end: it answers everything the run
// (import/import_run.h) asks with its controls, its components and the
// host's services, so the same class serves the desktop and the headless
// import (ped06300 import).
#include "host/padr_import_export.h"
#include "import/client_dataset.h"
#include "import/import_run.h"
#include "import/pdb_dataset.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace ped::host {
class TADOIBQuery;
class TBtnPesquisa;
class TDataSource;
class TNetConnection;
} // namespace ped::host

class TfrmImDadosPalm : public ped::host::TfrmPadrImportExport, public ped::ImportRunScreen {
    Q_OBJECT
public:
    struct Options {
        // The opening clears every HotSync user's Backup folder, so that an
        // import only finds what a HotSync brought afterwards. The headless
        // import is started right after a HotSync and must not throw that
        // away, unless asked to.
        bool clearBackupsAtOpening = true;
    };

    TfrmImDadosPalm();
    explicit TfrmImDadosPalm(Options options);
    ~TfrmImDadosPalm() override;

    // The catalogue's keys, in the catalogue's order.
    static const QStringList &catalogue();

    // The handheld: the code must be given (boObrigatorio), be registered
    // for the current branch and, with boVdHotSync, be a HotSync user's
    // name. Ends the operation after one message otherwise, with the focus
    // in the code box.
    void Vd_Palm(bool boVdHotSync, bool boObrigatorio);
    // Deletes the order files of every HotSync user's Backup folder, but
    // those of a handheld whose import was cut off half-way, while no other
    // run holds the import folder.
    void LimpaBKP();

    // Own controls (inside grbDadosRel).
    QGroupBox *grbPalm;
    QLabel *lblPalm;
    QLineEdit *medCdPalm;
    ped::host::TBtnPesquisa *btnPalm;
    QLineEdit *edtNmPalm;
    QGroupBox *grbArquivo;
    QLineEdit *edtDiretorio;

    // Components.
    ped::TPDBDataSet pdsPedido;
    ped::TPDBDataSet pdsItemPedido;
    ped::TClientDataSet cdsPedido;
    ped::TClientDataSet cdsItemPedido;
    ped::host::TADOIBQuery *qryPalm;
    ped::host::TDataSource *dtsPalm;
    ped::host::TADOIBQuery *qryVdPalm;
    ped::host::TNetConnection *netImpPalm;

    // Event handlers (each entered through the host's event guard).
    void medCdPalmChange();
    void btnPalmBeforePesq(QObject *sender, bool &flag);
    void btnPalmAfterPesq(QObject *sender);
    void netImpPalmBeforeConnect(QObject *sender);
    void sbtImportExportClick();
    void FormActivate(QObject *sender);

    // After a menu or a list closed: the focus in the code box, the code
    // selected, so that the next code typed replaces it.
    void ReturnFocus() override;

    // What the last import run left in the day's file, when it reached its
    // end; empty while a run is under way and after one that stopped. The
    // file's path is the bytes that name it on disk (its name holds the
    // handheld's name in Windows-1252).
    const std::optional<ped::ImportOutcome> &lastOutcome() const { return m_lastOutcome; }

    // The clock the import run reads for the order file's day and the
    // history entry's time: the local time unless another is set (a test
    // that must know the day the run used).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

protected:
    void FormCreate(QObject *sender) override;
    void FormClose(QObject *sender, ped::host::CloseAction &action) override;

private:
    void buildControls();
    void buildComponents();
    void bindEvents();
    // The focus in the code box with its text selected, so that typing
    // replaces it.
    void focusCodeBox();
    // The host's status line after a run, however it ended: what the last
    // import that wrote (or found) its orders did, kept through the
    // refusals that follow, and whether its history is still owed to the
    // application server, read from its handheld's journal.
    void showStatusLine();

    // ImportRunScreen.
    void validateHandheld() override;
    std::string handheldName() const override;
    std::string handheldCode() const override;
    std::string importFolder() const override;
    std::string importFolderWithSeparator() const override;
    std::string branch() const override;
    std::string backupFolderOf(const std::string &handheldName) override;
    void clearBackupFolders(const ped::CopiedFiles &copied) override;
    ped::TPDBDataSet &orderDatabase() override { return pdsPedido; }
    ped::TPDBDataSet &itemDatabase() override { return pdsItemPedido; }
    ped::TClientDataSet &orderTable() override { return cdsPedido; }
    ped::TClientDataSet &itemTable() override { return cdsItemPedido; }
    std::string message(const std::string &key) const override;
    [[noreturn]] void endWithError(const std::string &text) override;
    void showInformation(const std::string &key) override;
    void tellAlreadyWritten(const ped::OrderFileOutcome &outcome) override;
    void tellHistoryRecordedLate(const ped::HistoryCall &call, long long entry) override;
    ped::DateTime now() const override;
    std::string shortDatePattern() const override;
    void showRecordingIndicator() override;
    void hideBusyIndicator() override;
    long long recordHistory(const ped::HistoryCall &entry, const ped::OrderFileOutcome &written) override;
    void repaintScreen() override;
    void resetProgress() override;
    void bringToFront() override;

    Options m_options;
    std::optional<ped::ImportOutcome> m_lastOutcome;
    // The last import the status line tells of: its handheld (Windows-1252)
    // and what it did.
    std::string m_statusHandheld;
    QString m_statusLine;
    std::function<QDateTime()> m_clock = &QDateTime::currentDateTime;
};

// The module's state. The folder texts belong to the module, not to the
// screen: they keep the last opening's values after the screen is gone.
extern QPointer<TfrmImDadosPalm> frmImDadosPalm; // the one screen, empty when there is none
extern bool boIdCriado;                          // a screen exists
extern QString stPathImp;                        // the import folder, with a trailing "/"
extern QString stPathNew;                        // root + "PED/New/", kept for the module's users

// Creates the screen, or brings back the one that exists, in normal state.
// A failed opening leaves no screen and passes the failure on.
void CriaTela();
