#include "parser_refusal.h"

namespace ped::cli {

namespace {

QString dashed(const QString &name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }

} // namespace

std::string parserRefusal(const QCommandLineParser &parser, const QStringList &arguments,
                          std::string (*shown)(const QString &argument))
{
    // The parser names an unknown option; its other two refusals are a
    // value missing after the last argument and a value given with "=" to
    // an option that takes none.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return "opção desconhecida " + shown(dashed(unknown.first()));
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    if (last.startsWith(QLatin1Char('-')) && !last.contains(QLatin1Char('=')))
        return "falta o valor de " + shown(last);
    for (const QString &a : arguments)
        if (a.startsWith(QLatin1Char('-')) && a.contains(QLatin1Char('=')))
            return "a opção " + shown(a.left(a.indexOf(QLatin1Char('=')))) + " não leva valor";
    return parser.errorText().toStdString();
}

} // namespace ped::cli
