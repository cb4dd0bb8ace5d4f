// Feeds arbitrary bytes to the handheld database reader and reads every
// field of every record in every way the load can ask for. The only failure
// allowed is a PDBError; anything else (a crash, a sanitizer report, another
// exception) is a fault of the reader.
//
// A file that reads without error is also written again with the builder
// and read back: both sides must agree on every value.
//
// Bytes whose header and record list are sound are also put in a file and
// opened from there, where they are read and split into records by the
// reader's own thread while the records are taken: every value, and every
// error where it comes, must be the same as from the bytes in memory.
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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
                attempt([&] { (void)ds.AsInteger(i); });
                attempt([&] { (void)ds.AsBoolean(i); });
                attempt([&] { (void)ds.AsFloat(i); });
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

// What reading the dataset from its first record on gives: each record's
// values as text, up to the first error, which ends it.
std::string transcript(TPDBDataSet &ds)
{
    std::string out;
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            for (int i = 0; i < ds.FieldCount(); ++i) {
                out += ds.IsNull(i) ? std::string("null") : std::string(ds.AsString(i));
                out += '\x1f';
            }
            out += '\n';
        }
    } catch (const PDBError &e) {
        out += "error: ";
        out += e.what();
    }
    return out;
}

// A folder of this process's own for the file the bytes go into.
// It goes when the process exits; kept where no static destructor reaches
// it before then.
const std::filesystem::path &scratchFolder()
{
    static const std::filesystem::path *const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz_pdb.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const auto *made = new std::filesystem::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

// The bytes read from memory and from a file must read the same.
void compareWithFile(const std::string &bytes, const std::string &name, const std::vector<PDBFieldDef> &fields)
{
    const std::filesystem::path path = scratchFolder() / (name + ".pdb");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    TPDBDataSet fromMemory(name + ".pdb", name, fields);
    TPDBDataSet fromFile(name + ".pdb", name, fields);
    fromFile.Directory = scratchFolder().string();
    std::string memoryText, fileText;
    try {
        fromMemory.OpenBytes(bytes, path.string());
        memoryText = transcript(fromMemory);
    } catch (const PDBError &e) {
        memoryText = std::string("error: ") + e.what();
    }
    try {
        fromFile.Open();
        fileText = transcript(fromFile);
    } catch (const PDBError &e) {
        fileText = std::string("error: ") + e.what();
    }
    if (memoryText != fileText)
        std::abort();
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
    // Only bytes with records reach the reading thread's own work: the
    // header checks are the same code either way.
    compareWithFile(bytes, name, fields);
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
