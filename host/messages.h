#pragma once
// TMessages: a screen's message catalogue. Each entry of `Messages` is one
// line "KEY|text"; keys are matched without regard to the case of a..z, so
// "Not_File" finds "NOT_FILE".
#include "message_presenter.h"

#include <QObject>
#include <QStringList>

namespace ped::host {

// The dialog type and button names the screens pass to ShowMsg.
inline constexpr MessageKind mtInformation = MessageKind::Information;
inline constexpr MessageKind mtWarning = MessageKind::Warning;
inline constexpr MessageKind mtError = MessageKind::Error;
inline constexpr MessageKind mtConfirmation = MessageKind::Question;
inline constexpr QMessageBox::StandardButton mbOK = QMessageBox::Ok;

class TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject *parent = nullptr);

    // The catalogue, one "KEY|text" line per entry, in the screen's order.
    QStringList Messages;

    bool Contains(const QString &key) const;
    // The text of the first entry with that key. A key that the catalogue
    // lacks gives a text naming the key, so a missing entry shows up as
    // such instead of as an empty box.
    QString Msg(const QString &key) const;
    // Shows the entry's text through the host's presenter; `helpContext`
    // is accepted for the callers' sake and has no help file behind it.
    QMessageBox::StandardButton ShowMsg(const QString &key, MessageKind type,
                                        QMessageBox::StandardButtons buttons, int helpContext) const;

private:
    bool find(const QString &key, QString &text) const;
};

// Fills the "%s" places of `pattern` in order with `args` ("%%" gives "%").
// Arguments are inserted as they are: a "%s" inside an argument stays text.
QString Format(const QString &pattern, const QStringList &args);

} // namespace ped::host
