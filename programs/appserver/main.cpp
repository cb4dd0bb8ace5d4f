// ped06300-server: the application server that holds the object
// "PED06300.RDMIMPPALM" for the import screen, and the operator's view of
// what it recorded.
#include "server_commands.h"
#include "server_log.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

namespace {

const char *kUsage =
    "uso:\n"
    "  ped06300-server [serve] --config PASTA [--host ENDERECO] [--port PORTA] [--threads N] [--verbose]\n"
    "      serve o objeto PED06300.RDMIMPPALM por JSON-RPC em POST /rpc;\n"
    "      endereço e porta vêm de [server] em PASTA/host.ini (--port 0 escolhe uma porta livre);\n"
    "      fora do loopback só com token e TLS ([server] token, tls_cert, tls_key);\n"
    "      SIGTERM ou SIGINT encerram em até 2 s, respondendo as chamadas em andamento;\n"
    "      SIGHUP relê o token e os arquivos TLS de host.ini.\n"
    "  ped06300-server check-config --config PASTA\n"
    "      diz se o servidor aceitaria PASTA/host.ini como está (o endereço, o token e os arquivos TLS),\n"
    "      como na partida e no SIGHUP; sai com 2 e o motivo se recusaria (systemctl reload o usa).\n"
    "  ped06300-server history --config PASTA [--limit N]\n"
    "      lista os N últimos registros de HISTORICO_PALM (50 se omitido).\n"
    "saída: 0 feito; 1 não conseguiu servir agora (banco, porta); 2 argumentos ou configuração recusados.\n";

int usage()
{
    std::fputs(kUsage, stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt SQL finds its driver plugins through the application object.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);

    QString command = QStringLiteral("serve");
    if (!args.isEmpty() && !args.first().startsWith(QLatin1Char('-')))
        command = args.takeFirst();

    try {
        if (command == QLatin1String("serve")) {
            const auto options = ped::appserver::parseServeOptions(args);
            return options.help ? usage() : ped::appserver::runServe(options);
        }
        if (command == QLatin1String("check-config")) {
            const auto options = ped::appserver::parseCheckConfigOptions(args);
            return options.help ? usage() : ped::appserver::runCheckConfig(options);
        }
        if (command == QLatin1String("history")) {
            const auto options = ped::appserver::parseHistoryOptions(args);
            return options.help ? usage() : ped::appserver::runHistory(options);
        }
        ped::appserver::logLine(ped::appserver::LogPriority::Error,
                                QStringLiteral("comando desconhecido \"%1\"").arg(command));
        std::fputs(kUsage, stderr);
        return ped::appserver::kExitRefused;
    } catch (const std::invalid_argument &e) {
        ped::appserver::logLine(ped::appserver::LogPriority::Error, QString::fromUtf8(e.what()));
        std::fputs(kUsage, stderr);
        return ped::appserver::kExitRefused;
    } catch (const ped::appserver::RefusedSetting &e) {
        ped::appserver::logLine(ped::appserver::LogPriority::Error, QString::fromUtf8(e.what()));
        return ped::appserver::kExitRefused;
    } catch (const std::exception &e) {
        ped::appserver::logLine(ped::appserver::LogPriority::Error, QString::fromUtf8(e.what()));
        return 1;
    }
}
