// `ped06300 build --database PEDIDO|ITEMPEDIDO IN.tsv OUT.pdb`: makes a
// handheld database from tab-separated rows, for demonstrations, tests and
// for reproducing what a handheld handed over.
#include "commands.h"

#include "common/ascii_case.h"
#include "import/order_components.h"
#include "import/pdb_format.h"
#include "import/pdb_writer.h"
#include "import/read_file.h"

#include <cstdio>
#include <stdexcept>

namespace ped::cli {

namespace {

// Reads s[at + 1], so the caller must ensure two characters remain; parseDate checks the size of
// 10 first, and && stops before any read out of range.
bool twoDigits(std::string_view s, std::size_t at)
{
    return s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9';
}

// "dd/mm/yyyy" exactly, a real day the handheld can store; empty is no date.
std::optional<Date> parseDate(std::string_view text, const std::string &where)
{
    if (text.empty())
        return std::nullopt;
    // "09/12/2025" passes; "9/12/2025" fails on size alone, and "09-12-2025" fails on the slashes.
    const bool shape = text.size() == 10 && text[2] == '/' && text[5] == '/' && twoDigits(text, 0)
        && twoDigits(text, 3) && twoDigits(text, 6) && twoDigits(text, 8);
    if (!shape)
        throw std::runtime_error(where + ": data \"" + pdb::printable(text) + "\" fora do formato dd/mm/aaaa");
    // Only digits reach stoi after the shape check, so it cannot throw here.
    const auto num = [&](std::size_t at, std::size_t n) { return std::stoi(std::string(text.substr(at, n))); };
    // Year, month, day: "09/12/2025" gives {2025, 12, 9}.
    const Date date{num(6, 4), num(3, 2), num(0, 2)};
    // packDate's result is discarded; it serves only as the check that the day can be stored, and
    // its complaint is wrapped with the line, field and text.
    try {
        (void)pdb::packDate(date);
    } catch (const std::invalid_argument &e) {
        throw std::runtime_error(where + ": data \"" + std::string(text) + "\" inválida: " + e.what());
    }
    return date;
}

// Empty parts are kept: "a\t\tb" gives three parts, a trailing tab adds an empty last part, and ""
// gives one empty part. So a line has one field more than it has tabs.
std::vector<std::string_view> split(std::string_view text, char sep)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Exits with 2, the usage-error code.
int usage(const std::string &why)
{
    std::fprintf(stderr, "ped06300 build: %s (uso: ped06300 build --database PEDIDO|ITEMPEDIDO ENTRADA.tsv SAIDA.pdb)\n",
                 why.c_str());
    return 2;
}

void declareBuild(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("database"), QStringLiteral("PEDIDO ou ITEMPEDIDO"), QStringLiteral("NOME")});
}

int runBuild(const Arguments &args)
{
    // The last --database given is the one used.
    std::string database = args.value("database");
    const std::vector<std::string> files = args.positional();
    if (database.empty())
        return usage("falta --database");
    // The normalized name is the one compared below and passed to buildPdb and the messages.
    database = upperAZ(database);
    std::vector<PDBFieldDef> fields;
    if (database == "PEDIDO")
        fields = pedidoPdbFields();
    else if (database == "ITEMPEDIDO")
        fields = itemPedidoPdbFields();
    else
        return usage("--database deve ser PEDIDO ou ITEMPEDIDO");
    // The database name is checked before the file count, so a wrong name is reported first.
    if (files.size() != 2)
        return usage("informe o arquivo de entrada e o de saída");
    const std::string &in = files[0];
    const std::string &out = files[1];

    std::string error;
    const auto text = readWholeFile(in, error);
    if (!text)
        throw std::runtime_error(in + ": " + error);

    std::vector<PdbRow> rows;
    std::string_view rest = *text;
    std::size_t lineNo = 0;
    while (!rest.empty()) {
        ++lineNo;
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') // a file saved on Windows
            line.remove_suffix(1);
        const std::string where = in + ": linha " + std::to_string(lineNo);
        const auto values = split(line, '\t');
        // Every error is thrown before OUT.pdb is opened, so a bad line writes nothing.
        if (values.size() != fields.size())
            throw std::runtime_error(where + ": " + std::to_string(values.size()) + " campos, "
                                     + database + " tem " + std::to_string(fields.size()));
        PdbRow row;
        row.reserve(fields.size());
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // Only date fields are parsed; an empty date cell becomes a row value with no date.
            if (fields[f].type == PSFieldType::PSDate)
                row.emplace_back(parseDate(values[f], where + ": campo " + fields[f].name));
            else
                row.emplace_back(std::string(values[f])); // bytes as they are
        }
        rows.push_back(std::move(row));
    }

    std::string bytes;
    try {
        bytes = buildPdb(database, fields, rows);
    } catch (const std::invalid_argument &e) {
        // Rows are numbered as the lines they came from.
        throw std::runtime_error(in + ": " + e.what());
    }
    // Reached only after every line was read and the whole database built.
    writePdbFile(out, bytes);
    // The count printed is the number of lines read, one record each.
    std::printf("%s: %s com %zu registros\n", out.c_str(), database.c_str(), rows.size());
    return 0;
}

} // namespace

// The extern declaration gives this const external linkage, which a namespace-scope const
// otherwise lacks, so other files can refer to the command.
extern const Command kBuildCommand;
const Command kBuildCommand = {
    "build", "monta PEDIDO.pdb ou ITEMPEDIDO.pdb a partir de linhas separadas por tabulação", &declareBuild, &runBuild,
    "uso: ped06300 build --database PEDIDO|ITEMPEDIDO ENTRADA.tsv SAIDA.pdb\n"
    "\n"
    "Monta um banco do handheld com um registro por linha de ENTRADA.tsv. Cada\n"
    "linha traz os campos do banco na ordem declarada, separados por\n"
    "tabulação: 18 para PEDIDO, 10 para ITEMPEDIDO. Os textos são gravados\n"
    "byte a byte (Windows-1252 é aceito); a data DTENTPED vem como dd/mm/aaaa\n"
    "e vazia quer dizer sem data.\n"
    "\n"
    "Uma linha com número errado de campos ou com data inválida termina com a\n"
    "mensagem que indica a linha e código de saída 1, sem gravar SAIDA.pdb.\n"
    "Erros de uso terminam com código 2."};

} // namespace ped::cli
