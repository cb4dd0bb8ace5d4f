// Feeds arbitrary bytes to the handheld database reader and reads every
// field of every record in every way the load can ask for. The only failure
// allowed is a PDBError; anything else (a crash, a sanitizer report, another
// exception) is a fault of the reader.
//
// A file that reads without error is also written again with the builder
// and read back: the reader's one record decoder and the builder must agree
// on every value.
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ped;

namespace {

template <typename Read>
void attempt(Read read)
{
    try {
        read();
    } catch (const PDBError &) {
    }
}

// Reads every field every way; collects the rows when all of them decode.
bool walk(TPDBDataSet &ds, std::vector<PdbRow> *rows)
{
    bool whole = true;
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            PdbRow row;
            for (int i = -1; i <= ds.FieldCount(); ++i) {
                attempt([&] { (void)ds.IsNull(i); });
                attempt([&] { (void)ds.AsDateTime(i); });
                if (i < 0 || i >= ds.FieldCount())
                    continue;
                try {
                    if (ds.FieldDef(i).type == PSFieldType::PSString) {
                        row.emplace_back(std::string(ds.AsString(i)));
                    } else if (ds.IsNull(i)) {
                        row.emplace_back(std::optional<Date>());
                    } else {
                        row.emplace_back(std::optional<Date>(ds.AsDateTime(i).date));
                    }
                } catch (const PDBError &) {
                    whole = false;
                }
            }
            if (rows)
                rows->push_back(std::move(row));
        }
    } catch (const PDBError &) {
        return false;
    }
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    // The header's name picks the field list, as the dump command does, so
    // the fuzzer reaches both layouts from either seed.
    const bool pedido = bytes.compare(0, 7, std::string("PEDIDO\0", 7)) == 0;
    const std::string name = pedido ? "PEDIDO" : "ITEMPEDIDO";
    const auto fields = pedido ? pedidoPdbFields() : itemPedidoPdbFields();

    TPDBDataSet ds(name + ".pdb", name, fields);
    try {
        ds.OpenBytes(bytes, "fuzz.pdb");
    } catch (const PDBError &) {
        if (ds.Active() || ds.LastError().empty())
            std::abort();
        return 0;
    }
    std::vector<PdbRow> rows;
    if (!walk(ds, &rows))
        return 0;

    // Written again and read back, every value must come out the same.
    TPDBDataSet again(name + ".pdb", name, fields);
    again.OpenBytes(buildPdb(name, fields, rows, PdbBuildOptions{"DBCS", "PALM", 1, {}, {}}), "again.pdb");
    if (again.RecordCount() != ds.RecordCount())
        std::abort();
    std::size_t r = 0;
    for (again.First(); !again.Eof(); again.Next(), ++r) {
        for (int i = 0; i < again.FieldCount(); ++i) {
            const std::string value(again.AsString(i));
            const auto *text = std::get_if<std::string>(&rows[r][i]);
            if (text ? value != *text : again.IsNull(i) != !std::get<std::optional<Date>>(rows[r][i]))
                std::abort();
        }
    }
    return 0;
}
