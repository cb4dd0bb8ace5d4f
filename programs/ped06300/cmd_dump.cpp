// `ped06300 dump FILE.pdb`: shows a handheld database as the import reads
// it, header first, then every record field by field, so an operator can
// see what the handheld handed over before (or instead of) importing it.
#include "commands.h"

#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_format.h"
#include "import/read_file.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace ped::cli {

namespace {

void writeRaw(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

void declareDump(QCommandLineParser &) {}

int runDump(const Arguments &args)
{
    const std::vector<std::string> files = args.positional();
    if (files.size() != 1 || files.front().empty()) {
        std::fprintf(stderr, "uso: ped06300 dump ARQUIVO.pdb\n");
        return 2;
    }
    const std::string path = files.front();
    std::string error;
    // The same limit as the import's reader, so both refuse the same files.
    auto file = readFileBytes(path, error, pdb::kMaxFileBytes);
    if (!file)
        throw std::runtime_error(path + ": " + error);
    std::string bytes(file->view());

    // The header's name says which field list the records follow.
    const pdb::Header header = pdb::readHeader(bytes, path);
    std::vector<PDBFieldDef> fields;
    if (header.name == "PEDIDO")
        fields = pedidoPdbFields();
    else if (header.name == "ITEMPEDIDO")
        fields = itemPedidoPdbFields();
    else
        throw std::runtime_error(path + ": banco \"" + pdb::printable(header.name)
                                 + "\" desconhecido (são lidos PEDIDO e ITEMPEDIDO)");

    TPDBDataSet ds(std::filesystem::path(path).filename().string(), header.name, fields);
    ds.OpenBytes(std::move(bytes), path);

    std::printf("arquivo: %s\n", path.c_str());
    std::printf("nome: %s\n", pdb::printable(header.name).c_str());
    std::printf("tipo: %s\n", pdb::printable(header.type).c_str());
    std::printf("criador: %s\n", pdb::printable(header.creator).c_str());
    std::printf("atributos: 0x%04X\n", header.attributes);
    std::printf("registros: %d\n", ds.RecordCount());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::printf("\nregistro %d\n", ds.RecNo());
        for (int i = 0; i < ds.FieldCount(); ++i) {
            std::printf("  %s: ", ds.FieldDef(i).name.c_str());
            if (ds.IsNull(i))
                std::fputs("(sem data)", stdout);
            else
                writeRaw(ds.AsString(i)); // the handheld's bytes, as they are
            std::fputc('\n', stdout);
        }
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

extern const Command kDumpCommand;
const Command kDumpCommand = {
    "dump", "mostra o cabeçalho e os registros de PEDIDO.pdb ou ITEMPEDIDO.pdb", &declareDump, &runDump,
    "uso: ped06300 dump ARQUIVO.pdb\n"
    "\n"
    "Mostra o cabeçalho do banco do handheld (nome, tipo, criador, atributos,\n"
    "número de registros) e cada registro, campo a campo, com os nomes de campo\n"
    "de PEDIDO ou ITEMPEDIDO conforme o nome gravado no cabeçalho. Os textos\n"
    "saem byte a byte como estão no arquivo (Windows-1252); uma data vazia\n"
    "aparece como (sem data).\n"
    "\n"
    "Um arquivo malformado termina com a mensagem do erro (arquivo, registro e\n"
    "motivo) e código de saída 1; os registros anteriores já foram mostrados."};

} // namespace ped::cli
