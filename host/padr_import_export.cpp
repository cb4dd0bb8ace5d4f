#include "padr_import_export.h"

#include "button_flat.h"
#include "event_guard.h"
#include "host_context.h"
#include "messages.h"
#include "workspace.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>

namespace ped::host {

namespace {

// The standard screen's geometry at 96 pixels per inch; a derived screen
// moves and sizes these as its own layout needs.
constexpr int kDataWidth = 374;
constexpr int kDataHeight = 110;
constexpr int kMenuWidth = 55;
constexpr int kProgressHeight = 32;
constexpr int kCodeWidth = 80; // room for a screen code such as "PED06300"

QFrame *panel(QWidget *parent, const char *name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QLatin1String(name));
    p->setFrameShape(QFrame::StyledPanel);
    p->setFrameShadow(QFrame::Raised);
    return p;
}

} // namespace

TfrmPadrImportExport::TfrmPadrImportExport(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmPadrImportExport"));
    SetClientSize(kDataWidth + kMenuWidth, kDataHeight + kProgressHeight);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setGeometry(0, 0, kDataWidth, kDataHeight);

    panMenu = panel(this, "panMenu");
    panMenu->setGeometry(kDataWidth, 0, kMenuWidth, kDataHeight);
    panBotoes = panel(panMenu, "panBotoes");
    panBotoes->setFrameShape(QFrame::NoFrame);
    panBotoes->setGeometry(2, 2, kMenuWidth - 4, 40);
    sbtImportExport = new TButtonFlat(panBotoes);
    sbtImportExport->setObjectName(QStringLiteral("sbtImportExport"));
    sbtImportExport->setGeometry(4, 2, kMenuWidth - 12, 36);
    sbtImportExport->setHint(QStringLiteral("Realizar a importação/exportação de dados."));

    panProgresso = panel(this, "panProgresso");
    panProgresso->setGeometry(0, kDataHeight, kDataWidth + kMenuWidth, kProgressHeight);
    pgbProgresso = new QProgressBar(panProgresso);
    pgbProgresso->setObjectName(QStringLiteral("pgbProgresso"));
    pgbProgresso->setGeometry(1, 1, kDataWidth + kMenuWidth - 2, 14);
    pgbProgresso->setRange(0, 100);
    pgbProgresso->setValue(0);
    pgbProgresso->setTextVisible(false);
    lblProgresso = new QLabel(panProgresso);
    lblProgresso->setObjectName(QStringLiteral("lblProgresso"));
    lblProgresso->setGeometry(4, 16, kDataWidth + kMenuWidth - kCodeWidth - 8, 14);
    lblCodTela = new QLabel(panProgresso);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setGeometry(kDataWidth + kMenuWidth - kCodeWidth - 2, 16, kCodeWidth, 14);
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    msgPadrao = new TMessages(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
}

TfrmPadrImportExport::~TfrmPadrImportExport() = default;

void TfrmPadrImportExport::SetClientSize(int width, int height)
{
    m_clientSize = QSize(width, height);
    // The controls sit at fixed places: a smaller window would hide some.
    setMinimumSize(m_clientSize);
    resize(m_clientSize);
    updateGeometry();
}

void TfrmPadrImportExport::SetScreenPosition(int left, int top) { m_position = QPoint(left, top); }

QMdiSubWindow *TfrmPadrImportExport::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

QWidget *TfrmPadrImportExport::container() const
{
    if (auto *sub = subWindow())
        return sub;
    return const_cast<TfrmPadrImportExport *>(this);
}

void TfrmPadrImportExport::Create()
{
    if (m_created)
        return;
    m_created = true;
    if (!parentWidget()) {
        if (QMdiSubWindow *sub = addToWorkspace(this)) {
            QMdiArea *area = sub->mdiArea();
            sub->adjustSize(); // the screen has no layout: its size hint is its client area
            // Shows the client area whole, and no drag makes it smaller.
            sub->setMinimumSize(sub->size());
            if (m_position)
                sub->move(*m_position);
            connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
                if (w && w == subWindow())
                    emit Activated();
            });
        }
    }
    try {
        FormCreate(this);
    } catch (...) {
        // A screen whose opening failed is never shown and nobody keeps it
        // (its creator's reference stays empty): discard it with its
        // sub-window instead of leaving a hidden window behind.
        QWidget *holder = container();
        holder->hide();
        holder->deleteLater();
        throw;
    }
}

bool TfrmPadrImportExport::Close() { return container()->close(); }

void TfrmPadrImportExport::BringToFront()
{
    QWidget *w = container();
    w->showNormal();
    w->raise();
    w->activateWindow();
    if (auto *sub = subWindow())
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
}

void TfrmPadrImportExport::ReturnFocus()
{
    if (QWidget *last = focusWidget())
        last->setFocus(Qt::OtherFocusReason);
    else
        focusNextChild();
}

void TfrmPadrImportExport::FormCreate(QObject *sender)
{
    Q_UNUSED(sender);
    pgbProgresso->setValue(0);
    lblProgresso->clear();
}

void TfrmPadrImportExport::FormClose(QObject *sender, CloseAction &action)
{
    Q_UNUSED(sender);
    Q_UNUSED(action);
    pgbProgresso->setValue(0);
    lblProgresso->clear();
}

void TfrmPadrImportExport::closeEvent(QCloseEvent *event)
{
    // A plain window hides on close unless the screen asks for more.
    CloseAction action = CloseAction::caHide;
    if (!guarded([&] { FormClose(this, action); }))
        action = CloseAction::caNone; // a failed closing keeps the screen as it is
    if (carryOut(action))
        event->accept();
    else
        event->ignore();
}

bool TfrmPadrImportExport::carryOut(CloseAction action)
{
    QMdiSubWindow *sub = subWindow();
    switch (action) {
    case CloseAction::caNone:
        return false;
    case CloseAction::caFree:
        // The sub-window (or the screen) deletes itself once the close is done.
        if (sub)
            sub->setAttribute(Qt::WA_DeleteOnClose, true);
        else
            setAttribute(Qt::WA_DeleteOnClose, true);
        return true;
    case CloseAction::caHide:
        if (sub) {
            // Accepting would let the sub-window delete itself; hide it instead.
            sub->hide();
            return false;
        }
        setAttribute(Qt::WA_DeleteOnClose, false);
        return true;
    case CloseAction::caMinimize:
        container()->showMinimized();
        return false;
    }
    return false;
}

bool TfrmPadrImportExport::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate && !subWindow())
        emit Activated();
    return QWidget::event(e);
}

} // namespace ped::host
