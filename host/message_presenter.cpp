/*
 * Implements the presenters. The base question() turns a Yes/No box into a Boolean through the
 * subclass's present(). DialogPresenter builds a QMessageBox over the main window and blocks in
 * exec(). RecordingPresenter stores each message, optionally echoes it as one line, and answers at
 * once without showing anything.
 */
#include "message_presenter.h"

#include "host_context.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace ped::host {

// Each of the enum's four values has a name; a value outside them falls through the switch to an
// empty string.
QString messageKindName(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Information:
        return QStringLiteral("Informação");
    case MessageKind::Warning:
        return QStringLiteral("Aviso");
    case MessageKind::Error:
        return QStringLiteral("Erro");
    case MessageKind::Question:
        return QStringLiteral("Confirmação");
    }
    return {};
}

MessagePresenter::~MessagePresenter() = default;

bool MessagePresenter::question(const QString &text)
{
    // Only Yes counts as agreement, so any other button gives false. A RecordingPresenter left at
    // its default Ok gets no Ok from a Yes/No box. It falls back to the lowest offered bit, which
    // is Yes, so question() returns true.
    return present(MessageKind::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<QMessageBox> DialogPresenter::makeBox(MessageKind kind, const QString &text,
                                                     QMessageBox::StandardButtons buttons, QWidget *parent)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case MessageKind::Information:
        icon = QMessageBox::Information;
        break;
    case MessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case MessageKind::Question:
        icon = QMessageBox::Question;
        break;
    }
    const QString title = QString::fromUtf8(kMessageBoxTitle);
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);

    // A message box is as wide as its text, and the window manager cuts a
    // title that does not fit beside its icon and buttons. The box sizes
    // itself when shown, from its layout: a spacer there holds it open.
    QFont titleFont = box->font();
    titleFont.setBold(true); // as window managers draw titles, at the least
    constexpr int kFrameAllowance = 160; // window icon and three title buttons
    const int width = QFontMetrics(titleFont).horizontalAdvance(title) + kFrameAllowance;
    // The spacer goes in a new last row that spans every column. It has zero height and a fixed
    // vertical policy, so it widens the box without making it taller. A layout that is not a grid
    // gets no spacer.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    return box;
}

QMessageBox::StandardButton DialogPresenter::present(MessageKind kind, const QString &text,
                                                     QMessageBox::StandardButtons buttons)
{
    // The box is destroyed when present() returns; exec() yields the value of the standard button
    // chosen.
    const auto box = makeBox(kind, text, buttons, mainWindow());
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

RecordingPresenter::RecordingPresenter(std::FILE *echo)
    : m_echo(echo)
{
}

QMessageBox::StandardButton RecordingPresenter::present(MessageKind kind, const QString &text,
                                                        QMessageBox::StandardButtons buttons)
{
    m_messages.append({kind, text});
    if (m_echo) {
        std::fprintf(m_echo, "%s: %s\n", qUtf8Printable(messageKindName(kind)), qUtf8Printable(text));
        std::fflush(m_echo);
    }
    if (buttons.testFlag(m_answer))
        return m_answer;
    // Falls back to the offered button with the lowest bit, e.g. Yes out of Yes | No; an empty set
    // of buttons gives NoButton.
    for (int bit = 0; bit < 32; ++bit) {
        const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

QStringList RecordingPresenter::texts() const
{
    QStringList out;
    for (const auto &m : m_messages)
        out << m.text;
    return out;
}

} // namespace ped::host
