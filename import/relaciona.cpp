#include "relaciona.h"

namespace ped {

namespace {

void copyField(TClientDataSet &table, TPDBDataSet &database, int i)
{
    const FieldType type = table.Field(i).type;
    switch (type) {
    case FieldType::String:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Boolean:
    case FieldType::Float:
    case FieldType::Date:
    case FieldType::DateTime:
        break;
    default:
        return; // kinds the load does not carry: the field stays null
    }
    if (i >= database.FieldCount())
        throw TableError("o campo " + table.Field(i).name + " da tabela " + table.Name()
                         + " (posição " + std::to_string(i + 1) + ") não tem campo correspondente em "
                         + database.PDBFilename);
    if (database.IsNull(i))
        return;
    switch (type) {
    case FieldType::String:
        table.SetString(i, database.AsString(i));
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        table.SetInteger(i, database.AsInteger(i));
        break;
    case FieldType::Boolean:
        table.SetBoolean(i, database.AsBoolean(i));
        break;
    case FieldType::Float:
        table.SetFloat(i, database.AsFloat(i));
        break;
    default: // Date, DateTime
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
        database.First();
        while (!database.Eof()) {
            table.Append();
            const int n = table.FieldCount();
            for (int i = 0; i < n; ++i)
                copyField(table, database, i);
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
