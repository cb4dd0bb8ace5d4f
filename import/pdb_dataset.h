#pragma once
// TPDBDataSet: reads one handheld database (a Palm Database file, layout in
// docs/pdb-layout.md) and presents its records with a declared field list.
//
// The reader never trusts the file: every offset and length is checked
// against the file's size before it is used, counts only bound loops over
// bytes already in memory, and a malformed header or record ends in a
// PDBError that names the file, the record (1-based, where there is one) and
// what is wrong. The same text stays readable in LastError() afterwards.
//
// The file is read whole into one buffer when it opens; a record is split
// into its fields when the cursor lands on it, and its values are views
// into that buffer.
#include "batch_id.h"
#include "date_time.h"
#include "pdb_error.h" // PDBError

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ped {

class FileBytes;

// Field kinds of the PocketStudio record layout.
enum class PSFieldType { PSString, PSDate };

struct PDBFieldDef {
    std::string name;
    PSFieldType type;
    int size; // declared width of a text; 2 for a date
};

class TPDBDataSet {
public:
    TPDBDataSet(std::string pdbFilename, std::string databaseName,
                std::vector<PDBFieldDef> fields);
    ~TPDBDataSet();
    TPDBDataSet(const TPDBDataSet &) = delete;
    TPDBDataSet &operator=(const TPDBDataSet &) = delete;

    // Settings, named as the screen's component names them.
    std::string PDBFilename;          // looked up in Directory without regard to case
    std::string DatabaseName;         // expected name in the header
    std::string CreatorID = "PALM";
    std::string DatabaseType = "DBCS";
    std::string Directory;            // folder of the file, set before every Open

    // Reads the file whole and checks its header and record list. Throws
    // PDBError; a file larger than pdb::kMaxFileBytes is refused before it
    // is read.
    void Open();
    // The same checks over bytes already in memory; `file` names them in
    // errors. Open reads the file and comes here; the fuzzer and the dump
    // command use it directly.
    void OpenBytes(std::string bytes, std::string file);
    // Drops the file's bytes. Harmless when not open.
    void Close();
    bool Active() const;
    // The file's bytes while open (null when closed). Text values read are
    // views into them; whoever holds these keeps such views valid after
    // Close. The load lends them to the table this way instead of copying
    // every text.
    std::shared_ptr<const FileBytes> SharedBytes() const;
    // The hash of the bytes the last successful open read (batch_id.h);
    // kept after Close, so that an import can tell which databases it
    // loaded.
    const ContentHash &BytesHash() const;

    int RecordCount() const;
    // Positioning: First/Next decode the record they land on and throw a
    // PDBError for a malformed one.
    void First();
    void Next();
    bool Eof() const;
    int RecNo() const; // 1-based number of the current record

    int FieldCount() const;
    const PDBFieldDef &FieldDef(int index) const;

    // Values of the current record. A field is null only for a date stored
    // as 0xFFFF. Reading a value in a type it cannot give throws PDBError.
    bool IsNull(int index) const;
    // Text bytes unchanged; a date as dd/mm/yyyy, a null date as "". The view
    // stays valid until the record changes or the dataset closes.
    std::string_view AsString(int index) const;
    DateTime AsDateTime(int index) const; // a date field; throws for a null date: test IsNull first

    // The reason of the last failure of Open, First, Next or a value read:
    // "FILE: registro N: motivo", or "FILE: motivo" for the file as a whole
    // (empty after a successful Open).
    const std::string &LastError() const;

private:
    // Open and OpenBytes end here: checks the header and the record list.
    void openFrom(std::shared_ptr<const FileBytes> bytes, std::string file);

    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace ped
