#include "relaciona.h"

#include "read_file.h"

#include <vector>

namespace ped {

namespace {

// How one field of the table is filled, worked out once per load rather
// than once per record.
enum class Copy {
    Text,     // a handheld text into a text field: never null, no test needed
    DateText, // a handheld date into a text field, as dd/mm/yyyy; "no date" stays null
    DateTime, // a handheld date into a date or date-time field; "no date" stays null
    Missing,  // the database has no field at this position: the load fails
};

std::vector<Copy> copyPlan(const TClientDataSet &table, const TPDBDataSet &database)
{
    std::vector<Copy> plan(std::size_t(table.FieldCount()));
    for (int i = 0; i < table.FieldCount(); ++i) {
        Copy &kind = plan[std::size_t(i)];
        // A field without a counterpart fails only when a record is copied:
        // a database without records loads into an empty table.
        if (i >= database.FieldCount())
            kind = Copy::Missing;
        else if (table.Field(i).type != FieldType::String)
            kind = Copy::DateTime; // a handheld text there fails the load: it is no date
        else
            kind = database.FieldDef(i).type == PSFieldType::PSString ? Copy::Text : Copy::DateText;
    }
    return plan;
}

void copyField(TClientDataSet &table, TPDBDataSet &database, int i, Copy kind)
{
    switch (kind) {
    case Copy::Text:
        table.SetString(i, database.AsString(i));
        return;
    case Copy::DateText:
        if (!database.IsNull(i))
            table.SetString(i, database.AsString(i));
        return;
    case Copy::DateTime: // a Date field keeps the day only
        if (!database.IsNull(i))
            table.SetDateTime(i, database.AsDateTime(i));
        return;
    case Copy::Missing:
        throw TableError("o campo " + table.Field(i).name + " da tabela " + table.Name()
                         + " (posição " + std::to_string(i + 1) + ") não tem campo correspondente em "
                         + database.PDBFilename);
    }
}

} // namespace

std::string Relaciona_PDB_Componente(TClientDataSet &table, TPDBDataSet &database,
                                     const std::string &directory)
{
    try {
        table.Close();
        table.CreateDataSet(); // the table keeps no change log to switch off
        database.Directory = directory;
        database.Open();
        table.Reserve(std::size_t(database.RecordCount()));
        // The table keeps the file's bytes and refers to its text there
        // rather than copying every value.
        if (const auto bytes = database.SharedBytes())
            table.ShareText(bytes, bytes->view());
        const std::vector<Copy> plan = copyPlan(table, database);
        database.First();
        while (!database.Eof()) {
            table.Append();
            for (int i = 0; i < table.FieldCount(); ++i)
                copyField(table, database, i, plan[std::size_t(i)]);
            table.Post();
            database.Next();
        }
        database.Close();
        return {};
    } catch (const PDBError &e) {
        table.Close();
        return database.LastError().empty() ? std::string(e.what()) : database.LastError();
    } catch (const std::exception &e) {
        table.Close();
        return e.what();
    } catch (...) {
        // The load swallows every failure; the closed table tells the caller.
        table.Close();
        return "falha desconhecida ao carregar " + database.PDBFilename;
    }
}

} // namespace ped
