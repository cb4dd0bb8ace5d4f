#include "arguments.h"

#include <cstdio>

namespace ped::cli {

namespace {

std::string bytes(const QString &latin1) { return latin1.toLatin1().toStdString(); }

QString dashed(const QString &name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }

// The parser's own refusals are English; the operator reads Portuguese. An
// unknown option is named by the parser; the other two refusals are a
// value missing after the last argument, or a value given with "=" to an
// option that takes none. The texts are UTF-8, the arguments the bytes given.
std::string reasonFor(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return "opção desconhecida " + bytes(dashed(unknown.first()));
    const QString last = arguments.isEmpty() ? QString() : arguments.last();
    if (last.startsWith(QLatin1Char('-')) && !last.contains(QLatin1Char('=')))
        return "falta o valor de " + bytes(last);
    for (const QString &a : arguments)
        if (a.startsWith(QLatin1Char('-')) && a.contains(QLatin1Char('=')))
            return "a opção " + bytes(a.left(a.indexOf(QLatin1Char('=')))) + " não leva valor";
    return parser.errorText().toStdString();
}

} // namespace

QStringList argumentsOf(int argc, char **argv, int first)
{
    QStringList out;
    for (int i = first; i < argc; ++i)
        out << QString::fromLatin1(argv[i]);
    return out;
}

bool Arguments::isSet(const char *option) const { return m_parser.isSet(QLatin1String(option)); }

std::vector<std::string> Arguments::values(const char *option) const
{
    std::vector<std::string> out;
    for (const QString &v : m_parser.values(QLatin1String(option)))
        out.push_back(bytes(v));
    return out;
}

std::string Arguments::value(const char *option) const
{
    const auto all = values(option);
    return all.empty() ? std::string() : all.back();
}

std::vector<std::string> Arguments::positional() const
{
    std::vector<std::string> out;
    for (const QString &a : m_parser.positionalArguments())
        out.push_back(bytes(a));
    return out;
}

bool parseArguments(QCommandLineParser &parser, const QStringList &arguments, const char *prefix,
                    const char *helpCommand, int &exitCode)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("mostra esta ajuda"));
    parser.addOption(help);
    // The parser takes the first element for the program's name.
    const bool parsed = parser.parse(QStringList{QString::fromLatin1(prefix)} + arguments);
    // Help wins over any mistake around it: the operator asked how.
    if (parser.isSet(help)) {
        exitCode = 0;
        return false;
    }
    if (!parsed) {
        std::fprintf(stderr, "%s: %s (veja %s --help)\n", prefix, reasonFor(parser, arguments).c_str(), helpCommand);
        exitCode = 2;
        return false;
    }
    return true;
}

} // namespace ped::cli
