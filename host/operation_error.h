#pragma once
// The two ways a failure travels through the host and the screen.
//
//   OperationAborted  the operation was ended on purpose after its reason
//                     was shown (MensErro with the flag set, a refused
//                     server answer). Whoever catches it shows nothing more.
//   HostError         a failure with a message that nobody has shown yet
//                     (database, configuration, server); the event guard
//                     shows its text once.
//
// Both derive from std::exception so that clean-up code written against
// std::exception sees them; the event guard tells them apart.
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace ped::host {

class OperationAborted : public std::exception {
public:
    explicit OperationAborted(QString text, bool alreadyShown = true);

    QString text() const { return m_text; }
    // True when the user has already seen the text; the guard then stays quiet.
    bool alreadyShown() const { return m_alreadyShown; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
    bool m_alreadyShown;
};

class HostError : public std::runtime_error {
public:
    explicit HostError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The text of any exception as the user should read it (what() is UTF-8
// throughout this system).
QString exceptionText(const std::exception &e);

} // namespace ped::host
