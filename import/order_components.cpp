/*
 * Each order and item field is described once, with its type and size both in the handheld's
 * database and in the table that receives it. The public list functions run one of the two arrays
 * through pdbFields or tableFields. The four factory functions pair those lists with the file and
 * database names, and with the table names. Both lists come from the same array in the same order,
 * so a database field and its table field always share a position.
 */
#include "order_components.h"

#include "common/order_file_names.h"

#include <span>

namespace ped {

namespace {

// One field on both sides: in the handheld's database and in the table
// that receives it at the same position.
struct Field {
    const char *name;
    PSFieldType pdbType;
    int pdbSize;          // characters of a text; 2 (bytes) for a date
    FieldType tableType;
    int tableSize;        // characters of a text; 0 for a date-time
};

constexpr PSFieldType kText = PSFieldType::PSString;
constexpr PSFieldType kDate = PSFieldType::PSDate;
constexpr FieldType kString = FieldType::String;
constexpr FieldType kDateTime = FieldType::DateTime;

// The PEDIDO record's 18 fields in position order. Moving an entry moves it in both the database
// list and the table list.
constexpr Field kPedido[] = {
    {"IDTABELA", kText, 1, kString, 1},
    {"NRPEDIDO", kText, 10, kString, 10},
    {"CDCLIENTE", kText, 21, kString, 21},
    // One narrower in the table: the 21st character is dropped.
    {"NRINSJURCLIE", kText, 21, kString, 20},
    {"NRINSJURCLIEMASK", kText, 30, kString, 30},
    {"NMRAZSOCCLIE", kText, 50, kString, 50},
    {"DTPEDIDO", kText, 10, kString, 10},
    {"DTENTPED", kDate, 2, kDateTime, 0},
    {"NRAFORIGPED", kText, 30, kString, 30},
    {"DSPEDCLI", kText, 200, kString, 200},
    {"DSPEDVEN", kText, 200, kString, 200},
    {"CDVENDEDOR", kText, 4, kString, 4},
    {"NMFANVEN", kText, 50, kString, 50},
    {"CDMODPGTO", kText, 5, kString, 5},
    {"DSMODPGTO", kText, 30, kString, 30},
    {"IDORIGPED", kText, 1, kString, 1},
    {"CDPRECOBASE", kText, 2, kString, 2},
    {"DSPRECOBASE", kText, 30, kString, 30},
};

// The ITEMPEDIDO record's 10 fields, all text and as wide in the table as in the database.
constexpr Field kItemPedido[] = {
    {"IDTABELA", kText, 1, kString, 1},
    {"NRPEDIDO", kText, 10, kString, 10},
    {"NRITEMPED", kText, 10, kString, 10},
    {"CDPRODUTO", kText, 10, kString, 10},
    {"CDARVPROD", kText, 30, kString, 30},
    {"QTITEMPED", kText, 10, kString, 10},
    {"VRPREUNITPED", kText, 10, kString, 10},
    {"VRDESITPED", kText, 10, kString, 10},
    {"SGUNIDADE", kText, 10, kString, 10},
    {"NMPRODUTO", kText, 50, kString, 50},
};

// The result keeps the array's order, which is the order in which fields are read from a record.
std::vector<PDBFieldDef> pdbFields(std::span<const Field> fields)
{
    std::vector<PDBFieldDef> out;
    for (const Field &f : fields)
        out.push_back({f.name, f.pdbType, f.pdbSize});
    return out;
}

// Positions match pdbFields one for one. DTENTPED's 2-byte date becomes a date-time here, with
// size 0.
std::vector<FieldDef> tableFields(std::span<const Field> fields)
{
    std::vector<FieldDef> out;
    for (const Field &f : fields)
        out.push_back({f.name, f.tableType, f.tableSize});
    return out;
}

} // namespace

std::vector<PDBFieldDef> pedidoPdbFields() { return pdbFields(kPedido); }
std::vector<PDBFieldDef> itemPedidoPdbFields() { return pdbFields(kItemPedido); }
std::vector<FieldDef> pedidoTableFields() { return tableFields(kPedido); }
std::vector<FieldDef> itemPedidoTableFields() { return tableFields(kItemPedido); }

// The second argument is the database name that the file's header must carry.
TPDBDataSet newPdsPedido() { return TPDBDataSet(std::string(kOrderDatabase), "PEDIDO", pedidoPdbFields()); }
TPDBDataSet newPdsItemPedido() { return TPDBDataSet(std::string(kItemDatabase), "ITEMPEDIDO", itemPedidoPdbFields()); }
TClientDataSet newCdsPedido() { return TClientDataSet("cdsPedido", pedidoTableFields()); }
TClientDataSet newCdsItemPedido() { return TClientDataSet("cdsItemPedido", itemPedidoTableFields()); }

} // namespace ped
