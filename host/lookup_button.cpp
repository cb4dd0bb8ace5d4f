#include "lookup_button.h"

#include "adoib_query.h"
#include "button_flat.h"
#include "contrast.h"
#include "event_guard.h"
#include "host_context.h"
#include "operation_error.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace ped::host {

namespace {

constexpr int kDefaultColumnChars = 10;

} // namespace

LookupDialog::LookupDialog(TADOIBQuery *query, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_view(new QTableView(this))
{
    setObjectName(QStringLiteral("LookupDialog"));
    setWindowTitle(title);
    setModal(true);
    m_view->setObjectName(QStringLiteral("grdPesquisa"));
    m_view->setModel(query->Model());
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for its buttons, as in any form, instead of
    // walking the cells (and moving the row picked with them).
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->hide();
    // The picked row's selection colour, darkened as far as it takes for
    // its text to be read.
    QPalette palette = m_view->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor highlight = palette.color(group, QPalette::Highlight);
        const QColor text = palette.color(group, QPalette::HighlightedText);
        palette.setColor(group, QPalette::Highlight, withContrast(highlight, text, kTextContrast));
    }
    m_view->setPalette(palette);
    m_view->horizontalHeader()->setStretchLastSection(true);

    // Column widths from the fields' display widths, in characters.
    const int charWidth = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int column = 0;
    int total = 0;
    for (auto *field : query->Fields()) {
        if (!field->Visible)
            continue;
        const int chars = qMax(field->displayWidth() > 0 ? field->displayWidth() : kDefaultColumnChars,
                               static_cast<int>(field->label().size()));
        const int width = (chars + 2) * charWidth;
        m_view->setColumnWidth(column++, width);
        total += width;
    }

    // Beside Enter, double-click and Esc, the buttons a mouse user looks for.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnsPesquisa"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(qBound(300, total + 40, 800), 320);

    if (query->RecNo() >= 0)
        m_view->selectRow(query->RecNo());
    // Enter gives `activated`; double-click too on most styles, and always
    // through doubleClicked.
    connect(m_view, &QAbstractItemView::activated, this, &QDialog::accept);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    m_view->setFocus();
}

int LookupDialog::pickedRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

TBtnPesquisa::TBtnPesquisa(QWidget *parent)
    : QToolButton(parent)
{
    setToolTip(QStringLiteral("Pesquisar"));
    // Tab reaches it, so the list opens without a mouse (Space or Enter).
    setFocusPolicy(Qt::TabFocus);
    pressOnEnter(this);
    connect(this, &QToolButton::clicked, this, [this] { guarded([this] { Pesquisa(); }); });
}

void TBtnPesquisa::setPicture(const QPixmap &picture) { setButtonPicture(this, picture); }

TADOIBQuery *TBtnPesquisa::query() const { return DataSource ? DataSource->DataSet : nullptr; }

void TBtnPesquisa::Pesquisa()
{
    // However the lookup ends (a pick, Esc or "Cancelar", an empty list, a
    // failure), the focus goes back to the box it serves with its text
    // selected: the user types the next code over it at once, instead of
    // into a button that takes no digits.
    struct BackToTheBox {
        const QPointer<QWidget> &box;
        ~BackToTheBox()
        {
            if (!box)
                return;
            box->setFocus(Qt::OtherFocusReason);
            if (auto *edit = qobject_cast<QLineEdit *>(box.data()))
                edit->selectAll();
        }
    } backToTheBox{Associate};

    bool go = true;
    if (OnBeforePesq)
        OnBeforePesq(this, go);
    if (!go)
        return;

    TADOIBQuery *q = query();
    if (!q)
        throw HostError(QStringLiteral("O botão de pesquisa %1 não tem consulta associada.").arg(objectName()));
    // Opened afresh so the list shows the rows as they are now.
    q->Close();
    q->Open();
    if (q->IsEmpty()) {
        presenter().error(EmptyError.isEmpty() ? QStringLiteral("Nenhum registro encontrado.") : EmptyError);
        return;
    }

    // The list opens on the row of the code already in the box, if any.
    if (const auto *edit = qobject_cast<const QLineEdit *>(Associate.data())) {
        const QString typed = edit->text().trimmed();
        const auto fields = q->Fields();
        for (int row = 0; !typed.isEmpty() && !fields.isEmpty() && row < q->RecordCount(); ++row) {
            if (q->valueAt(row, *fields.first()).toString().trimmed() == typed) {
                q->MoveTo(row);
                break;
            }
        }
    }

    LookupDialog dialog(q, Title, window());
    const bool picked = dialog.exec() == QDialog::Accepted && dialog.pickedRow() >= 0;
    if (!picked)
        return;
    q->MoveTo(dialog.pickedRow());
    if (OnAfterPesq)
        OnAfterPesq(this);
}

} // namespace ped::host
