// Writes the fuzzer's seed files: small, valid databases of both layouts,
// one with no records and one with blocks after the records.
#include "import/order_components.h"
#include "import/pdb_writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>

using namespace ped;

int main(int argc, char **argv)
{
    // Anything but exactly one folder argument prints the usage line and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "uso: fuzz_make_corpus PASTA\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    try {
        std::filesystem::create_directories(dir);
        PdbBuildOptions fixed;
        fixed.palmTime = 3'850'000'000u; // fixed, so the seeds do not change from run to run
        // Index 7 is the row's one Date value; the others are text.
        const PdbRow order = {"1", "0000000123", "4567", "12345678000190", "12.345.678/0001-90",
                              "PADARIA S\xc3O JO\xc3O", "09/12/2025", Date{2025, 12, 15}, "PC-8812",
                              "ENTREGAR PELA MANHA", "", "0012", "JOAO", "00030", "30 DIAS", "P", "01",
                              "TABELA VAREJO"};
        // A second order row with a null date, so the seeds reach the null path of the date field.
        PdbRow noDate = order;
        noDate[1] = std::string("0000000124");
        noDate[7] = std::optional<Date>();
        const PdbRow item = {"1", "0000000123", "1", "789", "ARV-01", "2.000", "15.90", "0.00", "CX",
                             "P\xc3O DE FORMA"};
        PdbRow item2 = item;
        item2[2] = std::string("2");
        // A second item row whose field 5 text is "-1".
        item2[5] = std::string("-1");

        writePdbFile(dir / "pedido-2.pdb", buildPdb("PEDIDO", pedidoPdbFields(), {order, noDate}, fixed));
        // A database with no records at all.
        writePdbFile(dir / "pedido-0.pdb", buildPdb("PEDIDO", pedidoPdbFields(), {}, fixed));
        writePdbFile(dir / "itempedido-2.pdb", buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), {item, item2}, fixed));
        PdbBuildOptions blocks = fixed;
        // Built with an explicit length of 4 so the leading zero byte is kept; a plain literal
        // would end the string at that byte.
        blocks.appInfo = std::string("\0APP", 4);
        blocks.sortInfo = "SORT";
        writePdbFile(dir / "itempedido-blocks.pdb",
                     buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), {item}, blocks));
    } catch (const std::exception &e) {
        // Any failure to create the folder or write a seed ends with exit code 1 and the
        // exception's text.
        std::fprintf(stderr, "fuzz_make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
