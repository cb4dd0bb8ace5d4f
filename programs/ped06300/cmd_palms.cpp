// `ped06300 palms list|add|remove`: the register of the office's handhelds
// (table PALM), which the screen checks every code against. A fresh install
// has no other way to it than SQL typed by hand.
#include "commands.h"
#include "desktop_config.h"
#include "palm_register.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ped::cli {

namespace {

// The exit codes given here match the code: refuse() returns 2, and a database failure caught in
// run() returns 1.
const char *const kHelp =
    "uso: ped06300 palms list [FILIAL] [--config PASTA]\n"
    "     ped06300 palms add CÓDIGO NOME [FILIAL] [--config PASTA]\n"
    "     ped06300 palms remove CÓDIGO [FILIAL] [--config PASTA]\n"
    "\n"
    "O cadastro dos palms do escritório: a tabela PALM do banco da configuração\n"
    "(SQLite ou PostgreSQL), onde a tela confere o código digitado (\"Palm não\n"
    "cadastrado.\" quando ele não está lá para a filial do computador).\n"
    "\n"
    "  list    lista os palms por filial e código, numa linha de títulos e uma\n"
    "          linha por palm, em colunas alinhadas e separadas por dois espaços:\n"
    "          CDFILIAL, CDPALM e NMPALM (o nome vai até o fim da linha, espaços\n"
    "          do fim inclusive, um caractere de controle como \\xNN); com\n"
    "          FILIAL, só os dela. Sem nenhum palm, não escreve nada na saída\n"
    "          padrão e diz isso na saída de erro.\n"
    "  add     cadastra o palm CÓDIGO (três dígitos, como 001) com o NOME, na\n"
    "          FILIAL. O nome é o do usuário do HotSync, como o palm o escreve,\n"
    "          até 60 caracteres.\n"
    "  remove  tira o palm CÓDIGO da FILIAL.\n"
    "\n"
    "Sem FILIAL, add e remove usam a filial da configuração (host/branch).\n"
    "Os nomes são os bytes Windows-1252 do palm, como em hotsync-users.txt e em\n"
    "\"ped06300 hotsync-users\": num terminal UTF-8, um nome com acento se dá\n"
    "como $'JO\\xC3O' (JOÃO) e a lista se lê com \"| iconv -f WINDOWS-1252\".\n"
    "\n"
    "  --config PASTA  a pasta de configuração (host.ini); sem ela, a primeira\n"
    "                  que tem host.ini entre ~/.config/ped06300,\n"
    "                  /etc/xdg/ped06300 e /etc/ped06300, como em import\n"
    "\n"
    "Saída: 0 feito; 1 o banco não pôde ser lido ou gravado; 2 argumentos ou\n"
    "configuração inválidos, ou um código que já está cadastrado na filial (add)\n"
    "ou que não está (remove).";

// The short form that is appended to every error about the action or the argument count.
const char *const kUsage = "uso: ped06300 palms list [FILIAL] | add CÓDIGO NOME [FILIAL] | remove CÓDIGO [FILIAL]"
                           " [--config PASTA] (veja ped06300 palms --help)";

void declare(QCommandLineParser &parser)
{
    // --config is the only option; the action, code, name and branch all come as positional words.
    parser.addOption({QStringLiteral("config"), QStringLiteral("pasta de configuração"), QStringLiteral("PASTA")});
}

// Appends a newline; used for messages, while the listing goes through print() to write bytes
// unchanged.
void say(std::FILE *to, const std::string &text) { std::fprintf(to, "%s\n", text.c_str()); }

int refuse(const std::string &why)
{
    // Every refusal goes to stderr with exit 2, including an add of a code already registered and
    // a remove of a code not registered.
    say(stderr, "ped06300 palms: " + why);
    return 2;
}

// Writes the name bytes exactly as they are, with no newline added, so Windows-1252 names reach
// stdout untouched.
void print(const std::string &bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

std::string padded(const std::string &text, std::size_t width)
{
    // Never cuts: a longer text is returned whole and pushes the next column right, e.g.
    // padded("001", 6) is "001" plus three spaces.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// An empty branch adds nothing, so the message reads "Não há palm cadastrado no banco …".
std::string inBranch(const std::string &branch) { return branch.empty() ? std::string() : " na filial " + branch; }

int list(PalmRegister &palms, const std::string &branch)
{
    const std::vector<PalmEntry> entries = palms.list(branch);
    // An empty register writes nothing to stdout, only a note on stderr, and still exits 0.
    if (entries.empty()) {
        say(stderr, "ped06300 palms: Não há palm cadastrado" + inBranch(branch) + " no banco " + palms.where()
                        + ". Cadastre cada um com \"ped06300 palms add CÓDIGO NOME FILIAL\".");
        return 0;
    }
    // Plain ASCII titles (the table's column names), so that the whole
    // listing is in the names' one code page.
    std::size_t branchWidth = 8; // CDFILIAL
    // The branch column is as wide as its title or the longest branch, whichever is more: branches
    // "1" and "0012345678" give width 10.
    for (const PalmEntry &e : entries)
        branchWidth = std::max(branchWidth, e.branch.size());
    print(padded("CDFILIAL", branchWidth) + "  CDPALM  NMPALM\n");
    std::vector<std::string> odd;
    for (const PalmEntry &e : entries) {
        // nameForListing may change the name; a change, or a name flagged as not fitting, marks
        // the entry for a warning.
        const std::string name = nameForListing(e.name);
        print(padded(e.branch, branchWidth) + "  " + padded(e.code, 6) + "  " + name + "\n");
        if (!e.nameFits || name != e.name)
            odd.push_back("palm " + e.code + " da filial " + e.branch);
    }
    // Names some other program wrote into the table.
    for (const std::string &which : odd)
        say(stderr, "ped06300 palms: aviso: O nome do " + which
                        + " tem caracteres que o Windows-1252 não tem ou de controle (listados como ? e \\xNN): "
                          "nenhum usuário do HotSync tem esse nome. Remova-o e cadastre-o de novo com o nome do palm.");
    return 0;
}

int add(PalmRegister &palms, const PalmEntry &entry)
{
    // These notes are warnings only; they do not stop the add.
    for (const std::string &note : palmNameNotes(entry.name))
        say(stderr, "ped06300 palms: aviso: " + note);
    // A result here is the entry already registered under this code and branch; that case is
    // refused with exit 2, quoting the stored name.
    if (const auto there = palms.add(entry))
        return refuse("O palm " + entry.code + " já está cadastrado na filial " + entry.branch + " no banco "
                      + palms.where() + ", com o nome \"" + nameForMessage(there->name)
                      + "\". Para lhe dar outro nome, remova-o antes (\"ped06300 palms remove " + entry.code + " "
                      + entry.branch + "\"); para outro palm, escolha outro código.");
    say(stdout, "Palm " + entry.code + " (" + nameForMessage(entry.name) + ") cadastrado na filial " + entry.branch
                    + " no banco " + palms.where() + ".");
    return 0;
}

int remove(PalmRegister &palms, const std::string &branch, const std::string &code)
{
    // An empty result means no palm has that code in the branch; otherwise the removed row's name
    // is quoted in the message.
    const auto removed = palms.remove(branch, code);
    if (!removed)
        return refuse("O palm " + code + " não está cadastrado na filial " + branch + " no banco " + palms.where()
                      + ". \"ped06300 palms list\" mostra os cadastrados.");
    say(stdout, "Palm " + code + " (" + nameForMessage(removed->name) + ") removido da filial " + branch + " no banco "
                    + palms.where() + ".");
    return 0;
}

int run(const Arguments &args)
{
    const std::vector<std::string> words = args.positional();
    if (words.empty())
        return refuse("Falta a ação: list, add ou remove.\n" + std::string(kUsage));
    const std::string &action = words.front();
    // The arguments after the action: at least `least`, at most `most`.
    const auto count = [&](std::size_t least, std::size_t most) {
        // words is known to be non-empty here, so size()-1 cannot wrap; it counts the words after
        // the action.
        return words.size() - 1 >= least && words.size() - 1 <= most;
    };
    if (action != "list" && action != "add" && action != "remove")
        return refuse("Ação desconhecida \"" + nameForMessage(action) + "\": use list, add ou remove.\n" + kUsage);
    // Allowed counts per action: list takes an optional branch; add takes a code, a name and an
    // optional branch; remove takes a code and an optional branch.
    if ((action == "list" && !count(0, 1)) || (action == "add" && !count(2, 3)) || (action == "remove" && !count(1, 2)))
        return refuse("Argumentos a mais ou a menos para " + action + ".\n" + kUsage);

    const std::string configFolder = args.value("config");
    // --config given with an empty value is refused; when it is absent, loadDesktopConfig is given
    // the empty folder name.
    if (args.isSet("config") && configFolder.empty())
        return refuse("Informe a pasta de configuração em --config.");
    host::HostConfig config;
    try {
        config = loadDesktopConfig(configFolder, "ped06300 palms");
    } catch (const host::ConfigError &e) {
        // A configuration that cannot be loaded is refused with exit 2, like an argument error.
        return refuse(e.what());
    }

    // Everything is checked before the database is opened (and its tables
    // made): a refused command changes nothing.
    PalmEntry entry;
    std::string branch;
    try {
        if (action == "list") {
            if (words.size() > 1) {
                branch = words[1];
                // A branch given to list is checked too; without one, branch stays empty and the
                // register is listed for every branch.
                checkBranch(branch);
            }
        } else {
            entry.code = words[1];
            checkPalmCode(entry.code);
            // The branch follows the name for add and the code for remove: in "remove 001 10",
            // words[2] is "10".
            const std::size_t branchAt = action == "add" ? 3 : 2;
            if (action == "add") {
                entry.name = words[2];
                checkPalmName(entry.name);
            }
            // Without a branch word, add and remove fall back to the branch in the configuration,
            // which is checked like a typed one.
            branch = words.size() > branchAt ? words[branchAt] : config.branch.toStdString();
            checkBranch(branch);
            entry.branch = branch;
        }
    } catch (const PalmRefused &e) {
        // Each check throws PalmRefused with its own reason, and the command is refused before the
        // register is opened.
        return refuse(e.what());
    }

    try {
        // The register is opened only after every check has passed; from here, any std::exception
        // while opening it or acting on it gives exit 1.
        PalmRegister palms(config);
        if (action == "list")
            return list(palms, branch);
        if (action == "add")
            return add(palms, entry);
        return remove(palms, entry.branch, entry.code);
    } catch (const std::exception &e) {
        say(stderr, "ped06300 palms: " + std::string(e.what()));
        return 1;
    }
}

} // namespace

extern const Command kPalmsCommand;
// Registers the command's name, summary, option setup, runner and help text.
const Command kPalmsCommand = {
    "palms", "lista, cadastra e remove os palms do escritório (tabela PALM)", &declare, &run, kHelp};

} // namespace ped::cli
