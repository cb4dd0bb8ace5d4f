#include "relaciona.h"

#include "read_file.h"

#include <vector>

namespace ped {

namespace {

// How one field of the table is filled, worked out once per load rather
// than once per record.
enum class Copy { Skip, Missing, Text, String, Integer, Boolean, Float, DateTime };

Copy copyKind(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return Copy::String;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        return Copy::Integer;
    case FieldType::Boolean:
        return Copy::Boolean;
    case FieldType::Float:
        return Copy::Float;
    case FieldType::Date:
    case FieldType::DateTime:
        return Copy::DateTime;
    default:
        return Copy::Skip; // kinds the load does not carry: the field stays null
    }
}

std::vector<Copy> copyPlan(const TClientDataSet &table, const TPDBDataSet &database)
{
    std::vector<Copy> plan(std::size_t(table.FieldCount()));
    for (int i = 0; i < table.FieldCount(); ++i) {
        plan[std::size_t(i)] = copyKind(table.Field(i).type);
        // A field without a counterpart fails only when a record is copied:
        // a database without records loads into an empty table.
        if (plan[std::size_t(i)] != Copy::Skip && i >= database.FieldCount())
            plan[std::size_t(i)] = Copy::Missing;
        // A text in the database is never null: text into a text field
        // needs no null test, and nearly every field of both tables is one.
        else if (plan[std::size_t(i)] == Copy::String && database.FieldDef(i).type == PSFieldType::PSString)
            plan[std::size_t(i)] = Copy::Text;
    }
    return plan;
}

void copyField(TClientDataSet &table, TPDBDataSet &database, int i, Copy kind)
{
    switch (kind) {
    case Copy::Skip:
        return;
    case Copy::Text:
        table.SetString(i, database.AsString(i));
        return;
    case Copy::Missing:
        throw TableError("o campo " + table.Field(i).name + " da tabela " + table.Name()
                         + " (posição " + std::to_string(i + 1) + ") não tem campo correspondente em "
                         + database.PDBFilename);
    default:
        break;
    }
    if (database.IsNull(i))
        return;
    switch (kind) {
    case Copy::String:
        table.SetString(i, database.AsString(i));
        break;
    case Copy::Integer:
        table.SetInteger(i, database.AsInteger(i));
        break;
    case Copy::Boolean:
        table.SetBoolean(i, database.AsBoolean(i));
        break;
    case Copy::Float:
        table.SetFloat(i, database.AsFloat(i));
        break;
    default: // DateTime: a Date field keeps the day only
        table.SetDateTime(i, database.AsDateTime(i));
        break;
    }
}

} // namespace

std::string Relaciona_PDB_Componente(TClientDataSet &table, TPDBDataSet &database,
                                     const std::string &directory)
{
    try {
        table.Close();
        table.CreateDataSet();
        table.SetLogChanges(false);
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
