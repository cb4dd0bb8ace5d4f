#pragma once
// Writes a handheld database in the layout the reader takes (see
// docs/pdb-layout.md): the `build` command, test fixtures and benchmarks
// make their PEDIDO / ITEMPEDIDO files with it.
//
// A row holds one value per declared field, in the declared order:
//   - a text field takes std::string: its bytes go to the file unchanged
//     (Windows-1252 as the handheld writes it), followed by one NUL; the
//     declared width is not enforced, exactly as on the handheld;
//   - a date field takes std::optional<Date>: a date, or std::nullopt for
//     "no date" (stored as 0xFFFF).
// For example, an ITEMPEDIDO row is ten strings and a PEDIDO row has
// std::optional<Date> at DTENTPED:
//   PdbRow{"1", "0000000123", ..., Date{2025, 12, 15}, ...}
//
// Anything the layout cannot hold (a row of the wrong length, a value of the
// wrong kind, a NUL inside a text, a date outside 1904..2031, more than
// 65,535 rows) throws std::invalid_argument naming the row (1-based) and
// field.
#include "date_time.h"
#include "pdb_dataset.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ped {

using PdbValue = std::variant<std::string, std::optional<Date>>;
using PdbRow = std::vector<PdbValue>;

struct PdbBuildOptions {
    std::string type = "DBCS";    // 4 bytes
    std::string creator = "PALM"; // 4 bytes
    // Creation and modification time in seconds since 1904-01-01;
    // 0 takes the current time. Fixed values give byte-identical files.
    std::uint32_t palmTime = 0;
    // Optional blocks stored after the records, as some desktop tools do.
    std::string appInfo;
    std::string sortInfo;
};

// The bytes of a whole database file.
std::string buildPdb(std::string_view databaseName, const std::vector<PDBFieldDef> &fields,
                     const std::vector<PdbRow> &rows, const PdbBuildOptions &options = {});

// Writes `bytes` to `path`, replacing a file there. Throws std::runtime_error
// with the system's reason when the file cannot be written completely.
void writePdbFile(const std::filesystem::path &path, std::string_view bytes);

} // namespace ped
