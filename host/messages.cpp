/*
 * Looks up catalogue entries by a linear scan of Messages, which Contains, Msg and ShowMsg share,
 * and fills "%s" patterns.
 */
#include "messages.h"

#include "host_context.h"

#include "common/ascii_case.h"

namespace ped::host {

TMessages::TMessages(QObject *parent)
    : QObject(parent)
{
}

// Splits each line at its first '|', so the text may hold further bars: "NOT_FILE|A|B" gives
// "A|B". Lines without a bar are skipped, and the first matching key wins.
bool TMessages::find(const QString &key, QString &text) const
{
    const std::string wanted = key.toStdString();
    for (const QString &line : Messages) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        if (ped::equalsIgnoringCaseAZ(line.left(bar).toStdString(), wanted)) {
            text = line.mid(bar + 1);
            return true;
        }
    }
    return false;
}

bool TMessages::Contains(const QString &key) const
{
    QString text;
    return find(key, text);
}

QString TMessages::Msg(const QString &key) const
{
    QString text;
    if (!find(key, text))
        return QStringLiteral("Mensagem \"%1\" não cadastrada.").arg(key);
    return text;
}

QMessageBox::StandardButton TMessages::ShowMsg(const QString &key, MessageKind type,
                                               QMessageBox::StandardButtons buttons, int helpContext) const
{
    Q_UNUSED(helpContext);
    return presenter().present(type, Msg(key), buttons);
}

// Each "%s" takes the next argument, and missing arguments give nothing, so Format("%s de %s",
// {"1"}) gives "1 de ". A '%' before any other character, or at the end, is copied as it is: "%d"
// stays "%d".
QString Format(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar d = pattern.at(i + 1);
            if (d == QLatin1Char('s')) {
                if (next < args.size())
                    out += args.at(next);
                ++next;
                ++i;
                continue;
            }
            if (d == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace ped::host
