#pragma once
// Every message box of the host and the screen goes through one presenter,
// so that tests and the command line can record messages instead of
// blocking on a modal dialog.
//
//   DialogPresenter     QMessageBox over the host's main window (the application)
//   RecordingPresenter  keeps kind + text, answers at once (tests, command line)
#include <QList>
#include <QMessageBox>
#include <QString>

#include <cstdio>
#include <memory>

namespace ped::host {

enum class MessageKind { Information, Warning, Error, Question };

// A short Portuguese name of the kind ("Erro", ...), for logs and the command line.
QString messageKindName(MessageKind kind);

class MessagePresenter {
public:
    virtual ~MessagePresenter();

    // Shows `text` and returns the button chosen, one of `buttons`.
    virtual QMessageBox::StandardButton present(MessageKind kind, const QString &text,
                                                QMessageBox::StandardButtons buttons) = 0;

    void information(const QString &text) { present(MessageKind::Information, text, QMessageBox::Ok); }
    void warning(const QString &text) { present(MessageKind::Warning, text, QMessageBox::Ok); }
    void error(const QString &text) { present(MessageKind::Error, text, QMessageBox::Ok); }
    // True when the user answered Yes.
    bool question(const QString &text);
};

// The title of the host's message boxes: the product's name.
inline constexpr const char *kMessageBoxTitle = "Sistemas Integrados";

class DialogPresenter : public MessagePresenter {
public:
    QMessageBox::StandardButton present(MessageKind kind, const QString &text,
                                        QMessageBox::StandardButtons buttons) override;

    // The box that present() shows, not yet shown: titled kMessageBoxTitle,
    // over `parent`, and never narrower than its title needs beside the
    // window manager's buttons, however short the text.
    static std::unique_ptr<QMessageBox> makeBox(MessageKind kind, const QString &text,
                                                QMessageBox::StandardButtons buttons, QWidget *parent);
};

struct RecordedMessage {
    MessageKind kind;
    QString text;
    bool operator==(const RecordedMessage &) const = default;
};

class RecordingPresenter : public MessagePresenter {
public:
    // With `echo` set, every message is also written there as one line
    // ("Erro: texto"), which is how the command line shows them.
    explicit RecordingPresenter(std::FILE *echo = nullptr);

    QMessageBox::StandardButton present(MessageKind kind, const QString &text,
                                        QMessageBox::StandardButtons buttons) override;

    const QList<RecordedMessage> &messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }

    // The answer given to every message; OK unless a test wants another.
    // When the box does not offer it, the first button offered is given.
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

private:
    QList<RecordedMessage> m_messages;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    std::FILE *m_echo;
};

} // namespace ped::host
