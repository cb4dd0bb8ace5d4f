#include "Cli_ped06300.h"

#include "cp1252.h"
#include "day_account_window.h"
#include "hotsync_desktop.h"
#include "run_summary.h"
#include "screen_pictures.h"

#include "common/nocase_path.h"
#include "common/order_file_names.h"
#include "host/adoib_query.h"
#include "host/application_icon.h"
#include "host/busy_indicator.h"
#include "host/button_flat.h"
#include "host/check_result_serv.h"
#include "host/contrast.h"
#include "host/event_guard.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/host_routines.h"
#include "host/lookup_button.h"
#include "host/masked_edit.h"
#include "host/message_presenter.h"
#include "host/messages.h"
#include "host/net_connection.h"
#include "host/operation_error.h"
#include "host/palm_folders.h"
#include "host/status_text.h"
#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "hotsync/limpa_bkp.h"
#include "import/import_folder_lock.h"
#include "import/line_file.h"
#include "office/backup_cleanup.h"
#include "office/day_account.h"
#include "import/order_components.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>

#include <filesystem>

using namespace ped::host;

// Module start-up: no screen yet. Shut-down releases the two texts with the
// module's other statics.
QPointer<TfrmImDadosPalm> frmImDadosPalm;
bool boIdCriado = false;
QString stPathImp;
QString stPathNew;

namespace {

// The nearest font to the original "MS Sans Serif" 8 points (11 pixels high).
QFont screenFont(bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// A box the screen fills and the user only reads: disabled (no typing, no
// focus) on the given background, its text greyed but readable.
void makeDisplayOnly(QLineEdit *edit, QPalette::ColorRole background)
{
    edit->setEnabled(false);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = edit->palette();
    const QColor colour = palette.color(QPalette::Active, background);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     withContrast(palette.color(QPalette::Disabled, QPalette::Text), colour, kTextContrast));
    edit->setPalette(palette);
}

std::string fileName(const QString &path) { return QFile::encodeName(path).toStdString(); }

// What the clerk can do when the application server cannot be reached or
// refuses: `tryAgain` in a while, then call whoever runs the server, with
// the address to give.
QString whatTheClerkCanDo(const QString &tryAgain, const QString &host, int port)
{
    return QStringLiteral("%1 em alguns instantes; se o problema continuar, chame o responsável pelo servidor de "
                          "aplicação e informe o endereço %2:%3.")
        .arg(tryAgain, host)
        .arg(port);
}

} // namespace

const QStringList &TfrmImDadosPalm::catalogue()
{
    static const QStringList entries = {
        QStringLiteral("HOTSYNC|Antes de realizar a importação, acione o botão de transferência do palm (HotSync)."),
        QStringLiteral("DIR_PED_INF|Diretório %s não encontrado."),
        QStringLiteral("Palm_Inf|Palm deve ser informado."),
        QStringLiteral("Palm_NCad|Palm não cadastrado."),
        QStringLiteral("Palm_NCadUser|Palm não cadastrado como usuário do HotSync."),
        QStringLiteral("DIR_N_UTIL|Diretório não pôde ser utilizado."),
        QStringLiteral("NOT_FILE|Antes de efetuar a importação acione o HotSync."),
        QStringLiteral("END|Importação concluída com sucesso."),
        QStringLiteral("Import_Ok|Importação de pedido(s) realizada com sucesso."),
    };
    return entries;
}

TfrmImDadosPalm::TfrmImDadosPalm()
    : TfrmImDadosPalm(Options{})
{
}

TfrmImDadosPalm::TfrmImDadosPalm(Options options)
    : pdsPedido(ped::newPdsPedido())
    , pdsItemPedido(ped::newPdsItemPedido())
    , cdsPedido(ped::newCdsPedido())
    , cdsItemPedido(ped::newCdsItemPedido())
    , m_options(options)
{
    setObjectName(QStringLiteral("frmImDadosPalm"));
    setWindowTitle(QStringLiteral("Importação de Dados - PALM"));
    setWindowIcon(applicationIcon());
    SetClientSize(429, 142);
    SetScreenPosition(295, 239);
    buildControls();
    buildComponents();
    bindEvents();
}

TfrmImDadosPalm::~TfrmImDadosPalm() = default;

void TfrmImDadosPalm::buildControls()
{
    // The inherited frame, as this screen sets it.
    lblCodTela->setText(QStringLiteral("PED06300"));
    // DejaVu Sans runs wider than the original font: one pixel less keeps
    // the code whole within the label's 52 pixels.
    QFont codeFont = screenFont(false);
    codeFont.setPixelSize(10);
    lblCodTela->setFont(codeFont);
    lblCodTela->resize(52, lblCodTela->height());
    lblCodTela->move(429 - 52 - 4, lblCodTela->y());
    grbDadosRel->resize(374, 110);
    panMenu->setGeometry(374, panMenu->y(), panMenu->width(), 110);
    panProgresso->setGeometry(panProgresso->x(), 110, 429, panProgresso->height());
    pgbProgresso->resize(427, pgbProgresso->height());
    lblProgresso->resize(429 - 52 - 12, lblProgresso->height());
    sbtImportExport->setHint(QStringLiteral("Realizar a importação de dados do Palm."));
    sbtImportExport->setPicture(importButtonPicture());
    msgPadrao->Messages = catalogue();

    // The handheld.
    grbPalm = new QGroupBox(grbDadosRel);
    grbPalm->setObjectName(QStringLiteral("grbPalm"));
    grbPalm->setGeometry(4, 8, 364, 49);

    lblPalm = new QLabel(QStringLiteral("Palm"), grbPalm);
    lblPalm->setObjectName(QStringLiteral("lblPalm"));
    lblPalm->setGeometry(6, 21, 36, 13);
    lblPalm->setFixedSize(36, 13);
    lblPalm->setFont(screenFont(true));

    medCdPalm = new QLineEdit(grbPalm);
    medCdPalm->setObjectName(QStringLiteral("medCdPalm"));
    medCdPalm->setGeometry(47, 18, 40, 21);
    // Three digits, each of which may stay blank ("0" is Qt's optional
    // digit); nothing else is taken.
    makeMaskedEdit(medCdPalm, QStringLiteral("000; "));
    medCdPalm->setMaxLength(3);
    {
        QPalette palette = medCdPalm->palette();
        const QColor tooltip = palette.color(QPalette::Active, QPalette::ToolTipBase);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Base, tooltip);
        // The code stands selected after every run: its selection colour
        // dark enough for the selected digits to be read.
        for (auto group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::Highlight,
                             withContrast(palette.color(group, QPalette::Highlight),
                                          palette.color(group, QPalette::HighlightedText), kTextContrast));
        medCdPalm->setPalette(palette);
    }

    btnPalm = new TBtnPesquisa(grbPalm);
    btnPalm->setObjectName(QStringLiteral("btnPalm"));
    btnPalm->setGeometry(93, 18, 21, 21);
    btnPalm->setToolTip(QStringLiteral("Pesquisar"));
    btnPalm->setPicture(lookupButtonPicture());

    edtNmPalm = new QLineEdit(grbPalm);
    edtNmPalm->setObjectName(QStringLiteral("edtNmPalm"));
    edtNmPalm->setGeometry(119, 18, 233, 21);
    makeDisplayOnly(edtNmPalm, QPalette::Button);

    // The folder that receives the order file.
    grbArquivo = new QGroupBox(QStringLiteral("Diretório de Exportação"), grbDadosRel);
    grbArquivo->setObjectName(QStringLiteral("grbArquivo"));
    grbArquivo->setGeometry(4, 57, 365, 45);
    grbArquivo->setFont(screenFont(true));

    edtDiretorio = new QLineEdit(grbArquivo);
    edtDiretorio->setObjectName(QStringLiteral("edtDiretorio"));
    edtDiretorio->setGeometry(6, 18, 345, 21);
    // Its small text with every stem on whole pixels: smoothed across two,
    // most of the greyed text's pixels would read at 2 to 2.6 : 1 instead of
    // the 4.5 : 1 its colour has.
    QFont folderFont = screenFont(false);
    folderFont.setHintingPreference(QFont::PreferFullHinting);
    edtDiretorio->setFont(folderFont);
    // The light 3-D grey (Qt's light is white).
    makeDisplayOnly(edtDiretorio, QPalette::Midlight);

    // Tab order: the code box, its lookup button, then the import button of
    // the inherited frame (which was built first, and would come first).
    // The name and folder boxes take no focus.
    setTabOrder(medCdPalm, btnPalm);
    setTabOrder(btnPalm, sbtImportExport);
    // The clerk types the code and presses Enter: the import starts.
    pressOnEnterIn(medCdPalm, sbtImportExport);
}

void TfrmImDadosPalm::buildComponents()
{
    // The branch's handhelds for the lookup list.
    qryPalm = new TADOIBQuery(this);
    qryPalm->setObjectName(QStringLiteral("qryPalm"));
    qryPalm->SQL = QStringLiteral("SELECT CDPALM, NMPALM FROM PALM WHERE CDFILIAL = :P_CDFILIAL ORDER BY CDPALM");
    qryPalm->AddField(QStringLiteral("CDPALM"), 3, QStringLiteral("Código"), 0, true);
    qryPalm->AddField(QStringLiteral("NMPALM"), 60, QStringLiteral("Nome"), 40);

    dtsPalm = new TDataSource(this);
    dtsPalm->setObjectName(QStringLiteral("dtsPalm"));
    dtsPalm->DataSet = qryPalm;

    // One handheld by code and branch, for the validation.
    qryVdPalm = new TADOIBQuery(this);
    qryVdPalm->setObjectName(QStringLiteral("qryVdPalm"));
    qryVdPalm->SQL =
        QStringLiteral("SELECT CDPALM, NMPALM FROM PALM WHERE CDPALM = :P_CDPALM AND CDFILIAL = :P_CDFILIAL");
    qryVdPalm->AddField(QStringLiteral("CDPALM"), 3, {}, 0, true);
    qryVdPalm->AddField(QStringLiteral("NMPALM"), 60, {}, 40);

    btnPalm->Associate = medCdPalm;
    btnPalm->Title = QStringLiteral("Palm");
    btnPalm->DataSource = dtsPalm;
    btnPalm->EmptyError = QStringLiteral("Não há palm cadastrado.");

    netImpPalm = new TNetConnection(this);
    netImpPalm->setObjectName(QStringLiteral("netImpPalm"));
    netImpPalm->SetServerName(QStringLiteral("PED06300.RDMIMPPALM"));
    netImpPalm->SetThrowException(false);
}

void TfrmImDadosPalm::bindEvents()
{
    // The lookup button enters its handlers through the event guard itself;
    // the connection's BeforeConnect runs inside the opening, which is guarded
    // where the screen is created.
    btnPalm->OnBeforePesq = [this](QObject *sender, bool &flag) { btnPalmBeforePesq(sender, flag); };
    btnPalm->OnAfterPesq = [this](QObject *sender) { btnPalmAfterPesq(sender); };
    netImpPalm->SetBeforeConnect([this](QObject *sender) { netImpPalmBeforeConnect(sender); });

    connectGuarded(medCdPalm, &QLineEdit::textChanged, this, [this] { medCdPalmChange(); });
    connect(sbtImportExport, &QAbstractButton::clicked, this, [this] {
        guarded([this] { sbtImportExportClick(); });
        guarded([this] { showStatusLine(); });
        // The day's account, when open, counts this run too.
        RefreshContaDia();
        // Whatever the run's closing message said, the next code is typed
        // straight over this one.
        focusCodeBox();
    });
    connectGuarded(this, &TfrmPadrImportExport::Activated, this, [this] { FormActivate(this); });
}

// --- Opening and closing ---------------------------------------------------

void TfrmImDadosPalm::FormCreate(QObject *sender)
{
    TfrmPadrImportExport::FormCreate(sender);

    ActiveShowAvi(mainWindow(), saConnecting);
    try {
        netImpPalm->SetConnected(true);
    } catch (const ServerCallError &e) {
        DeactiveShowAvi();
        // No answer from the server: in the clerk's words, with what to do.
        throw HostError(QStringLiteral("Não foi possível falar com o servidor de aplicação: %1. A tela não foi "
                                       "aberta.\n\n%2")
                            .arg(e.reason(), whatTheClerkCanDo(QStringLiteral("Abra a tela de novo"),
                                                               netImpPalm->Host(), netImpPalm->Port())));
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();

    const QString root = palmRootFolder(hostConfig());
    tellHotSyncWhereThePalmDesktopIs();

    // Set before any test, so they hold the new values even when the
    // opening stops below.
    edtDiretorio->setText(root + QStringLiteral("PED/Imp"));
    stPathImp = root + QStringLiteral("PED/Imp/");
    stPathNew = root + QStringLiteral("PED/New/");

    for (const char *folder : {"PED", "PED/IMP"}) {
        const ped::NoCaseMatch found = ped::lookupPathNoCase(fileName(root), folder);
        std::error_code ignored;
        if (!found.found() || !std::filesystem::is_directory(found.path(), ignored)) {
            MensErro(found.ambiguous()
                         ? twinFoldersText(found)
                         : Format(msgPadrao->Msg(QStringLiteral("DIR_PED_INF")), {root + QLatin1String(folder)}),
                     false);
            TfrmPadrImportExport *screen = frmImDadosPalm ? static_cast<TfrmPadrImportExport *>(frmImDadosPalm.data())
                                                          : this;
            screen->Close();
            return;
        }
    }

    if (m_options.clearBackupsAtOpening) {
        LimpaBKP();
        // The HotSyncs the account showed waiting are gone.
        RefreshContaDia();
    }
    msgPadrao->ShowMsg(QStringLiteral("HOTSYNC"), mtInformation, mbOK, 0);

    // Once the message is closed the clerk types the code at once: the code
    // box has the focus when the screen shows.
    medCdPalm->setFocus();
}

void TfrmImDadosPalm::FormClose(QObject *sender, CloseAction &action)
{
    boIdCriado = false;
    action = CloseAction::caFree;
    frmImDadosPalm = nullptr;
    TfrmPadrImportExport::FormClose(sender, action);
}

void TfrmImDadosPalm::FormActivate(QObject *sender)
{
    Q_UNUSED(sender);
    repaint();
}

void TfrmImDadosPalm::netImpPalmBeforeConnect(QObject *sender)
{
    Q_UNUSED(sender);
    netImpPalm->SetHost(WebURL());
    netImpPalm->SetPort(WebPort());
}

void TfrmImDadosPalm::LimpaBKP()
{
    // The clean-up reports nothing to the user; what it could not delete
    // stays for the next one. An import under way in the same folder (another
    // screen, another desktop) is not disturbed: when it still holds the
    // folder after a few seconds the opening goes on without the clean-up,
    // and that import's own clean-up clears the folders when it ends.
    try {
        const ped::ImportFolderLock lock(importFolder(), "limpeza das pastas Backup ao abrir a tela de importação");
        (void)ped::office::clearBackupFolders(importFolder());
    } catch (const ped::ImportFolderBusy &) {
    } catch (const ped::FileWriteError &) {
        // An import folder nobody may write: no import can run there either,
        // and the import says so when it is tried.
    }
}

// --- The handheld ----------------------------------------------------------

void TfrmImDadosPalm::medCdPalmChange() { edtNmPalm->clear(); }

void TfrmImDadosPalm::btnPalmBeforePesq(QObject *sender, bool &flag)
{
    Q_UNUSED(sender);
    Q_UNUSED(flag);
    qryPalm->Close();
    qryPalm->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
}

void TfrmImDadosPalm::btnPalmAfterPesq(QObject *sender)
{
    Q_UNUSED(sender);
    // Code first: its change clears the name box.
    medCdPalm->setText(qryPalm->FieldByName(QStringLiteral("CDPALM")).AsString());
    edtNmPalm->setText(qryPalm->FieldByName(QStringLiteral("NMPALM")).AsString());
}

void TfrmImDadosPalm::Vd_Palm(bool boVdHotSync, bool boObrigatorio)
{
    try {
        if (EmptyString(medCdPalm->text())) {
            if (boObrigatorio)
                MensErro(msgPadrao->Msg(QStringLiteral("Palm_Inf")), true);
            return;
        }
        medCdPalm->setText(Ajusta(medCdPalm->text(), 3));

        qryVdPalm->Close();
        qryVdPalm->ParamByName(QStringLiteral("P_CDPALM")).setAsString(medCdPalm->text());
        qryVdPalm->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
        qryVdPalm->Open();
        if (qryVdPalm->IsEmpty())
            MensErro(msgPadrao->Msg(QStringLiteral("Palm_NCad")), true);

        edtNmPalm->setText(qryVdPalm->FieldByName(QStringLiteral("NMPALM")).AsString());

        if (boVdHotSync) {
            // HotSync names are Windows-1252 bytes; a name that has no such
            // spelling cannot be one of them.
            const auto name = ped::toCp1252(edtNmPalm->text());
            const bool isUser = name && ped::hotsync::isHotSyncUser(*name);
            if (!isUser)
                MensErro(msgPadrao->Msg(QStringLiteral("Palm_NCadUser")), true);
        }
    } catch (...) {
        focusCodeBox();
        throw;
    }
}

void TfrmImDadosPalm::focusCodeBox()
{
    medCdPalm->setFocus();
    medCdPalm->selectAll();
}

void TfrmImDadosPalm::ReturnFocus() { focusCodeBox(); }

void TfrmImDadosPalm::showStatusLine()
{
    // The day tells nothing here: a batch owing its history is listed
    // whatever day wrote it.
    const QDate date = QDate::currentDate();
    const ped::Date today{date.year(), date.month(), date.day()};
    QString owed;
    try {
        const std::string folder = importFolder();
        if (m_lastOutcome) {
            m_statusHandheld = handheldName();
            m_statusLine = runSummaryText(*m_lastOutcome);
        } else if (const auto name = ped::toCp1252(edtNmPalm->text()); name && !name->empty()) {
            // A run that stopped after its orders reached the day's file (the
            // server did not record the history) has no outcome: its
            // handheld's journal tells what it wrote.
            const ped::office::HandheldAccount account = ped::office::journalAccount(folder, *name, today);
            for (auto b = account.batches.rbegin(); b != account.batches.rend(); ++b) {
                if (b->history != ped::office::HistoryState::Pending)
                    continue;
                ped::ImportOutcome written;
                written.orderFile = b->dayFile.empty() ? std::string() : folder + "/" + b->dayFile;
                written.orders = b->orders;
                written.items = b->items;
                m_statusHandheld = *name;
                m_statusLine = runSummaryText(written);
                break;
            }
        }
        // Whether that import's history is owed is asked anew after every
        // run: a later run of its handheld, here or at another desktop, may
        // have recorded it.
        if (!m_statusHandheld.empty()) {
            const ped::office::HandheldAccount account = ped::office::journalAccount(folder, m_statusHandheld, today);
            if (!account.journalProblem.empty()) {
                owed = QString::fromStdString(account.journalProblem);
            } else if (account.pendingHistories() > 0) {
                std::string code;
                for (const ped::office::BatchAccount &b : account.batches)
                    if (b.history == ped::office::HistoryState::Pending)
                        code = b.palmCode;
                owed = QStringLiteral("Histórico pendente: o servidor de aplicação ainda não o registrou; importe %1 de "
                                      "novo quando o servidor responder.")
                           .arg(code.empty() ? QStringLiteral("este palm")
                                             : QStringLiteral("o palm %1").arg(QString::fromStdString(code)));
            }
        }
    } catch (const HostError &e) {
        owed = e.message(); // the import folder cannot be told; the run said so too
    }
    ShowStatusText(owed.isEmpty() ? m_statusLine : m_statusLine + QLatin1Char(' ') + owed);
}

// --- The import run --------------------------------------------------------

void TfrmImDadosPalm::sbtImportExportClick()
{
    m_lastOutcome.reset();
    m_lastOutcome = ped::runImport(*this);
}

void TfrmImDadosPalm::validateHandheld() { Vd_Palm(true, true); }

std::string TfrmImDadosPalm::handheldName() const
{
    const auto bytes = ped::toCp1252(edtNmPalm->text());
    if (!bytes)
        throw HostError(QStringLiteral("O nome do palm \"%1\" não pode ser escrito na página de código do HotSync.")
                            .arg(edtNmPalm->text()));
    return *bytes;
}

std::string TfrmImDadosPalm::handheldCode() const { return medCdPalm->text().toStdString(); }
std::string TfrmImDadosPalm::importFolder() const { return importFolderOnDisk(edtDiretorio->text()); }
std::string TfrmImDadosPalm::importFolderWithSeparator() const { return importFolderOnDisk(stPathImp); }
std::string TfrmImDadosPalm::branch() const { return FiliProc().toStdString(); }

std::string TfrmImDadosPalm::backupFolderOf(const std::string &handheldName)
{
    const std::string backup = ped::hotsync::Dir_Backup_HotSync(ped::hotsync::Dir_Usuario_HotSync(handheldName));
    // What a clean-up cut off half-way set aside is the folder's again.
    ped::hotsync::putBackSetAside(backup);
    return backup;
}

void TfrmImDadosPalm::clearBackupFolders(const ped::CopiedFiles &copied)
{
    // As LimpaBKP, under the run's own hold of the import folder; a
    // database that a HotSync replaced since the run copied it stays for the
    // next import.
    (void)ped::office::clearBackupFolders(importFolder(), copied);
}

std::string TfrmImDadosPalm::message(const std::string &key) const
{
    return msgPadrao->Msg(QString::fromStdString(key)).toStdString();
}

void TfrmImDadosPalm::endWithError(const std::string &text)
{
    // MensErro(text, true), written out: the text is shown, then the
    // operation ends as reported. Thrown here, where the compiler sees that
    // this never returns.
    const QString shown = QString::fromUtf8(text);
    MensErro(shown, false);
    throw OperationAborted(shown, true);
}

void TfrmImDadosPalm::showInformation(const std::string &key)
{
    msgPadrao->ShowMsg(QString::fromStdString(key), mtInformation, mbOK, 0);
}

void TfrmImDadosPalm::tellAlreadyWritten(const ped::OrderFileOutcome &outcome)
{
    presenter().information(QStringLiteral("Os pedidos deste HotSync já estavam no arquivo %1 (%2 pedido(s), %3 item(ns)), "
                               "gravados por uma importação anterior: não foram gravados de novo.")
                    .arg(ped::fromCp1252(outcome.orderFile))
                    .arg(outcome.orders)
                    .arg(outcome.items));
}

ped::DateTime TfrmImDadosPalm::now() const
{
    const QDateTime now = m_clock();
    const QDate d = now.date();
    const QTime t = now.time();
    return ped::DateTime{ped::Date{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second()};
}

std::string TfrmImDadosPalm::shortDatePattern() const
{
    return QLocale().dateFormat(QLocale::ShortFormat).toStdString();
}

void TfrmImDadosPalm::showRecordingIndicator() { ActiveShowAvi(mainWindow(), saRecording); }
void TfrmImDadosPalm::hideBusyIndicator() { DeactiveShowAvi(); }

void TfrmImDadosPalm::tellHistoryRecordedLate(const ped::HistoryCall &call, long long entry)
{
    const ped::DateTime &t = call.dateTime;
    presenter().information(
        QStringLiteral("O histórico da importação de %1, que o servidor de aplicação ainda não tinha registrado, foi "
                       "registrado agora (número %2).")
            .arg(QDateTime(QDate(t.date.year, t.date.month, t.date.day), QTime(t.hour, t.minute, t.second))
                     .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
            .arg(entry));
}

long long TfrmImDadosPalm::recordHistory(const ped::HistoryCall &entry, const ped::OrderFileOutcome &written)
{
    const QDateTime when(QDate(entry.dateTime.date.year, entry.dateTime.date.month, entry.dateTime.date.day),
                         QTime(entry.dateTime.hour, entry.dateTime.minute, entry.dateTime.second));
    // The orders are in the day's file by now (or there were none): the
    // clerk must know that, and that importing again is safe, whatever
    // went wrong with the server.
    const auto notRecorded = [&](const QString &why) {
        const QString orders =
            written.orderFile.empty()
                ? QStringLiteral("O palm não tinha pedidos, e nenhum arquivo foi gravado")
                : QStringLiteral("Os pedidos estão gravados no arquivo do dia %1")
                      .arg(ped::fromCp1252(written.orderFile));
        return HostError(QStringLiteral("%1, mas o histórico da importação não foi registrado no servidor de "
                                        "aplicação: %2.\n\nImportar de novo é seguro: os pedidos não serão "
                                        "gravados outra vez e o histórico será registrado uma só vez. %3")
                             .arg(orders, why,
                                  whatTheClerkCanDo(QStringLiteral("Importe de novo"), netImpPalm->Host(),
                                                    netImpPalm->Port())));
    };
    QVariant answer;
    try {
        answer = netImpPalm->Call(QStringLiteral("GravaHistorico"),
                                  {QString::fromStdString(entry.branch), QString::fromStdString(entry.palmCode),
                                   QString::fromStdString(entry.message), when,
                                   QString::fromLatin1(ped::kHistoryIdParam1), QString::fromLatin1(ped::kHistoryIdParam2)},
                                  QByteArray::fromStdString(entry.key));
    } catch (const ServerCallError &e) {
        throw notRecorded(e.reason());
    } catch (const HostError &e) {
        throw notRecorded(e.message());
    }
    if (const std::optional<QString> why = ServerAnswerFailure(answer))
        throw notRecorded(*why);
    return CheckResultServ(answer, true, 0).toLongLong();
}

void TfrmImDadosPalm::repaintScreen() { repaint(); }

void TfrmImDadosPalm::resetProgress()
{
    pgbProgresso->setValue(0);
    lblProgresso->clear();
}

void TfrmImDadosPalm::bringToFront()
{
    QWidget *window = mainWindow() ? mainWindow() : container();
    window->raise();
    window->activateWindow();
}

// --- The module's one screen -----------------------------------------------

void CriaTela()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The default cursor comes back however this ends, a failed opening
    // included: the user must not be left with an hourglass over nothing.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;

    if (!boIdCriado) {
        // Stored before the opening runs: the opening closes the screen
        // through it when a folder is missing.
        frmImDadosPalm = new TfrmImDadosPalm;
        try {
            frmImDadosPalm->Create();
        } catch (...) {
            frmImDadosPalm = nullptr; // Create() discards the screen
            throw;
        }
        if (!frmImDadosPalm)
            return; // the screen closed itself during its opening
        boIdCriado = true;
    }
    if (frmImDadosPalm)
        frmImDadosPalm->BringToFront();
}
