#include "import_module.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ped::cli {

namespace {

// The module's file name. ped06300 finds it as the dynamic loader finds its
// libraries: through the program's RUNPATH, which names the private library
// folder in an installed tree and the program's own folder in the build
// tree (programs/ped06300/CMakeLists.txt).
constexpr const char *kModuleFile = "libped06300_import.so";

// The module, loaded once and never unloaded: the application it creates
// lives until the process ends.
void *moduleSymbol(const char *name)
{
    static void *module = nullptr;
    if (!module) {
        module = ::dlopen(kModuleFile, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            throw std::runtime_error(std::string("não foi possível carregar o módulo da importação: ") + ::dlerror());
    }
    void *symbol = ::dlsym(module, name);
    if (!symbol)
        throw std::runtime_error(std::string("o módulo da importação não tem a rotina ") + name);
    return symbol;
}

void declareImport(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("config"), QStringLiteral("pasta de configuração"), QStringLiteral("PASTA")});
    parser.addOption({QStringLiteral("palm"), QStringLiteral("código do palm"), QStringLiteral("CÓDIGO")});
    parser.addOption({QStringLiteral("clean-at-start"), QStringLiteral("limpa as pastas Backup ao abrir")});
}

int runImportInModule(const Arguments &args)
{
    using Run = int (*)(const Arguments *);
    return reinterpret_cast<Run>(moduleSymbol("ped06300_import_run"))(&args);
}

} // namespace

std::unique_ptr<QCoreApplication> importApplication(int &argc, char **argv)
{
    using Make = QCoreApplication *(*)(int *, char **);
    return std::unique_ptr<QCoreApplication>(reinterpret_cast<Make>(moduleSymbol("ped06300_import_application"))(&argc, argv));
}

const Command kImportCommand = {
    "import", "importa os pedidos de um palm sem abrir a janela (a mesma tela, fora da tela)", &declareImport,
    &runImportInModule,
    "uso: ped06300 import [--config PASTA] --palm CÓDIGO [--clean-at-start]\n"
    "\n"
    "Abre a tela \"Importação de Dados - PALM\" sem janela, com a configuração\n"
    "de PASTA (host.ini, settings.ini), digita CÓDIGO no campo do palm e aciona\n"
    "a importação, como o usuário faria. O servidor de aplicação precisa estar\n"
    "no ar. Cada mensagem que a tela mostraria é escrita na saída padrão, e ao\n"
    "fim o caminho do arquivo de pedidos.\n"
    "\n"
    "  --config PASTA    a pasta de configuração; sem ela, a primeira que tem\n"
    "                    host.ini entre ~/.config/ped06300, /etc/xdg/ped06300 e\n"
    "                    /etc/ped06300, como na aplicação hospedeira\n"
    "  --clean-at-start  limpa as pastas Backup do HotSync ao abrir, como a tela\n"
    "                    faz; sem ela, os pedidos trazidos pelo último HotSync\n"
    "                    são preservados para esta importação\n"
    "\n"
    "Saída: 0 quando a importação chegou ao fim (\"Importação concluída com\n"
    "sucesso.\"), 1 quando parou, 2 para argumentos ou configuração inválidos.",
    true,
};

} // namespace ped::cli
