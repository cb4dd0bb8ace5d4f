/*
 * Builds, fills and shows the day's account window. The constructor lays out the title, the
 * read-only grid, the summary and the refresh button. Atualiza fills them from the import folder
 * named in the host settings, and it keeps m_text in step with what they show. The event filter
 * puts m_text on the clipboard for the copy keystroke. CriaContaDia keeps one window in
 * frmContaDia, reads it afresh, sizes it once and brings it forward; RefreshContaDia rereads it
 * only when it exists.
 */
#include "day_account_window.h"

#include "hotsync_desktop.h"

#include "host/application_icon.h"
#include "host/event_guard.h"
#include "host/host_context.h"
#include "host/operation_error.h"
#include "host/palm_folders.h"
#include "host/workspace.h"
#include "office/account_text.h"
#include "office/day_account.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace ped::host;

// A QPointer turns null when its window is destroyed, for example when it is closed with
// WA_DeleteOnClose, so `!frmContaDia` tells whether a window is open.
QPointer<TfrmContaDia> frmContaDia;

namespace {

// Uses the string's own size, so the whole byte string is converted.
QString utf8(const std::string &text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

TfrmContaDia::TfrmContaDia()
{
    setObjectName(QStringLiteral("frmContaDia"));
    setWindowTitle(QStringLiteral("Conta do Dia - PALM"));
    setWindowIcon(applicationIcon());

    lblTitulo = new QLabel(this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setTextFormat(Qt::PlainText);
    lblTitulo->setWordWrap(true);

    grdConta = new QTableWidget(this);
    grdConta->setObjectName(QStringLiteral("grdConta"));
    grdConta->setColumnCount(ped::office::kAccountColumns);
    QStringList headings;
    for (const std::string &heading : ped::office::accountHeadings())
        headings << utf8(heading);
    grdConta->setHorizontalHeaderLabels(headings);
    grdConta->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdConta->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdConta->setTabKeyNavigation(false);
    grdConta->verticalHeader()->hide();
    // One line a row, every column as wide as its text: a long note is
    // reached by scrolling, not cut off.
    grdConta->setWordWrap(false);
    // Ctrl+C copies the whole account: in the list, not the one cell the
    // view would copy; anywhere else in the window, what reaches it.
    grdConta->installEventFilter(this);
    installEventFilter(this);

    lblResumo = new QLabel(this);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    lblResumo->setTextFormat(Qt::PlainText);
    lblResumo->setWordWrap(true);

    btnAtualizar = new QPushButton(QStringLiteral("&Atualizar (F5)"), this);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    btnAtualizar->setToolTip(QStringLiteral("Lê de novo os diários de importação e as pastas Backup do HotSync."));
    connectGuarded(btnAtualizar, &QPushButton::clicked, this, [this] { Atualiza(); });
    // WidgetWithChildrenShortcut makes F5 work wherever the focus is inside this window, but not
    // in the workspace's other windows.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connectGuarded(f5, &QShortcut::activated, this, [this] { Atualiza(); });

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblResumo, 1);
    bottom->addWidget(btnAtualizar, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblTitulo);
    layout->addWidget(grdConta, 1);
    layout->addLayout(bottom);

    resize(760, 320);
}

TfrmContaDia::~TfrmContaDia() = default;

void TfrmContaDia::Atualiza()
{
    // The date is taken once, so the account that is read and the title on the error path both use
    // the same day, even across midnight.
    const QDate today = QDate::currentDate();
    ped::office::DayAccount account;
    try {
        // The folders of the settings as they are now, as the screen reads
        // them when it opens.
        tellHotSyncWhereThePalmDesktopIs();
        // Either call can throw HostError, and it is caught below, so the grid is left as it was
        // until a read succeeds.
        const std::string folder = importFolderOnDisk(importFolderText(hostConfig()));
        account = ped::office::dayAccount(folder, ped::Date{today.year(), today.month(), today.day()});
    } catch (const HostError &e) {
        // No configuration, or an import folder in two spellings: nothing
        // can be read, and the window says why.
        grdConta->setRowCount(0);
        lblTitulo->setText(QStringLiteral("Conta do dia %1.").arg(today.toString(QStringLiteral("dd/MM/yyyy"))));
        lblResumo->setText(e.message());
        // On failure, m_text still gets the title and the reason, so Ctrl+C copies the error as
        // the window shows it.
        m_text = lblTitulo->text() + QStringLiteral("\n\n") + e.message() + QLatin1Char('\n');
        return;
    }

    const std::vector<ped::office::AccountRow> rows = ped::office::accountRows(account);
    // setItem replaces any item of the last read, and the table owns the new ones, so a refresh
    // leaves no stale rows or cells.
    grdConta->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < ped::office::kAccountColumns; ++c) {
            auto *cell = new QTableWidgetItem(utf8(rows[std::size_t(r)][std::size_t(c)]));
            if (c == ped::office::kOrdersColumn || c == ped::office::kItemsColumn)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A long note is read whole in its tip.
            cell->setToolTip(cell->text());
            grdConta->setItem(r, c, cell);
        }
    }
    // The columns are sized after every cell is filled. Because word wrap is off, each width fits
    // its longest line.
    grdConta->resizeColumnsToContents();
    grdConta->resizeRowsToContents();
    lblTitulo->setText(utf8(ped::office::accountTitle(account)));
    lblResumo->setText(utf8(ped::office::accountSummary(account)));
    m_text = utf8(ped::office::accountText(account));
}

void TfrmContaDia::copy() const { QGuiApplication::clipboard()->setText(m_text); }

bool TfrmContaDia::eventFilter(QObject *watched, QEvent *event)
{
    // QKeySequence::Copy follows the platform's binding. Returning true stops the event, so the
    // table's own copy of a single cell never runs.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CriaContaDia()
{
    // Decided before the window is made, because frmContaDia is set just below and would otherwise
    // always look open.
    const bool opening = !frmContaDia;
    if (opening) {
        auto *window = new TfrmContaDia;
        frmContaDia = window;
        // When addToWorkspace reports false, the window stands alone and is deleted on close, and
        // frmContaDia then turns null.
        if (!addToWorkspace(window))
            window->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Read before sizing, so the header length measured below is that of the current account.
    frmContaDia->Atualiza();
    // Sized only on the first opening inside an MDI area, so a window the user has resized keeps
    // its size on later calls.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frmContaDia->parentWidget()); sub && opening && sub->mdiArea()) {
        // As wide as the account's columns, as far as the workspace allows.
        const QTableWidget *grid = frmContaDia->grdConta;
        // Example: a header length of 600, a frame of 1 on each side and a scroll bar of 17 give
        // 619. Margins of 9+9 and a sub-window frame of 4 on each side add 26, for 645. With a
        // viewport 1000 wide, the width is 645. With one 400 wide, the upper bound becomes
        // max(480, 400) = 480, so the width is 480. The height is 360, or the viewport height when
        // that lies between 240 and 360.
        const int columns = grid->horizontalHeader()->length() + 2 * grid->frameWidth()
                            + grid->verticalScrollBar()->sizeHint().width();
        const QMargins margins = frmContaDia->layout()->contentsMargins();
        const int frame = margins.left() + margins.right()
                          + 2 * sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const QSize room = sub->mdiArea()->viewport()->size();
        sub->resize(qBound(480, columns + frame, qMax(480, room.width())), qBound(240, 360, qMax(240, room.height())));
    }
    // Inside the workspace the MDI sub-window is what must be shown and raised; a standalone
    // window is shown itself.
    QWidget *shown = frmContaDia->parentWidget() ? frmContaDia->parentWidget() : frmContaDia.data();
    shown->showNormal();
    shown->raise();
    shown->activateWindow();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(shown); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    // Focus in the grid lets Ctrl+C reach the event filter from the list right away.
    frmContaDia->grdConta->setFocus();
}

void RefreshContaDia()
{
    if (frmContaDia)
        guarded([] { frmContaDia->Atualiza(); });
}
