#pragma once
// The four components of the order data path, as the import screen
// declares them: the handheld's two databases (the file read, the name its
// header must carry, the fields of its records) and the two tables that
// receive them, field for field by position. The screen and
// `ped06300 write-orders` both build theirs here; the field lists serve
// whatever writes or reads such databases (the demo, the tests, the
// benchmark).
#include "client_dataset.h"
#include "pdb_dataset.h"

#include <vector>

namespace ped {

TPDBDataSet newPdsPedido();        // kOrderDatabase, database PEDIDO
TPDBDataSet newPdsItemPedido();    // kItemDatabase, database ITEMPEDIDO
TClientDataSet newCdsPedido();     // "cdsPedido", loaded from pdsPedido
TClientDataSet newCdsItemPedido(); // "cdsItemPedido", loaded from pdsItemPedido

// The records of the two databases and the rows of their tables.
std::vector<PDBFieldDef> pedidoPdbFields();      // PEDIDO, 18 fields
std::vector<PDBFieldDef> itemPedidoPdbFields();  // ITEMPEDIDO, 10 fields
std::vector<FieldDef> pedidoTableFields();       // cdsPedido, the same 18
std::vector<FieldDef> itemPedidoTableFields();   // cdsItemPedido, the same 10

} // namespace ped
