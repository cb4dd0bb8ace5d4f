#pragma once
// The load of a handheld database into its in-memory table.
#include "client_dataset.h"
#include "pdb_dataset.h"

#include <string>

namespace ped {

// Fills `table` with every record of `database`, read from `directory` (the
// import folder as the screen's folder box shows it), pairing the fields by
// position and copying each value by the type of the table's field: text
// cut to the width (a handheld date as dd/mm/yyyy), a date or date-time;
// a database value stored as "no date" leaves the field null. Rows keep the
// file's record order.
//
// A failed load is not passed on: the table ends closed (its rows dropped)
// and the database is left as the failure found it, open if it had been
// opened. The caller tells a failed load by the closed table. The reason is
// returned so that the caller can say it: the import run puts it under its
// error message, write-orders prints it. It is the database's LastError()
// when the reader failed, otherwise the table's own text. A completed load
// returns empty text, with the table open and the database closed.
std::string Relaciona_PDB_Componente(TClientDataSet &table, TPDBDataSet &database,
                                     const std::string &directory);

} // namespace ped
