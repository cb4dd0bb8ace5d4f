#include "server_commands.h"

#include "programs/command_line/parser_refusal.h"

#include <QCommandLineParser>

#include <stdexcept>

namespace ped::appserver {

namespace {

[[noreturn]] void bad(const QString &message) { throw std::invalid_argument(message.toStdString()); }

const QCommandLineOption kConfig(QStringLiteral("config"), QStringLiteral("pasta de configuração (host.ini)"),
                                 QStringLiteral("PASTA"));
const QCommandLineOption kHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("mostra o uso"));

std::string utf8(const QString &text) { return text.toStdString(); }

// Returns whether help was asked for.
bool parse(QCommandLineParser &parser, const QList<QCommandLineOption> &options, const QStringList &args)
{
    parser.addOptions(options);
    parser.addOption(kHelp);
    if (!parser.parse(QStringList{QStringLiteral("ped06300-server")} + args))
        throw std::invalid_argument(ped::cli::parserRefusal(parser, args, &utf8));
    if (!parser.positionalArguments().isEmpty())
        bad(QStringLiteral("argumento inesperado: \"%1\"").arg(parser.positionalArguments().first()));
    return parser.isSet(kHelp);
}

QString requiredFolder(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    const QString folder = parser.value(option);
    if (folder.isEmpty())
        bad(QStringLiteral("falta --config PASTA"));
    return folder;
}

int number(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback, int min, int max)
{
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option);
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        bad(QStringLiteral("valor inválido para --%1: \"%2\" (esperado de %3 a %4)")
                .arg(option.names().first(), text).arg(min).arg(max));
    return value;
}

} // namespace

ServeOptions parseServeOptions(const QStringList &args)
{
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("endereço em que escutar"), QStringLiteral("ENDERECO"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("porta (0 escolhe uma livre)"), QStringLiteral("PORTA"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("chamadas atendidas ao mesmo tempo"),
                                     QStringLiteral("N"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("escreve cada chamada na saída de erro"));
    QCommandLineParser parser;
    ServeOptions options;
    if ((options.help = parse(parser, {kConfig, host, port, threads, verbose}, args)))
        return options;
    options.config = requiredFolder(parser, kConfig);
    options.host = parser.value(host);
    options.port = number(parser, port, -1, 0, 65535);
    options.threads = number(parser, threads, options.threads, 1, 256);
    options.verbose = parser.isSet(verbose);
    return options;
}

CheckConfigOptions parseCheckConfigOptions(const QStringList &args)
{
    QCommandLineParser parser;
    CheckConfigOptions options;
    if ((options.help = parse(parser, {kConfig}, args)))
        return options;
    options.config = requiredFolder(parser, kConfig);
    return options;
}

HistoryOptions parseHistoryOptions(const QStringList &args)
{
    const QCommandLineOption limit(QStringLiteral("limit"), QStringLiteral("quantos registros listar"), QStringLiteral("N"));
    QCommandLineParser parser;
    HistoryOptions options;
    if ((options.help = parse(parser, {kConfig, limit}, args)))
        return options;
    options.config = requiredFolder(parser, kConfig);
    options.limit = number(parser, limit, options.limit, 1, 1000000);
    return options;
}

} // namespace ped::appserver
