#include "order_file.h"

#include "line_file.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ped {

std::string Brancos(int count)
{
    return count > 0 ? std::string(std::size_t(count), ' ') : std::string();
}

std::string Formata_Numero(std::string_view value)
{
    std::string out;
    out.reserve(15);
    const std::size_t point = value.find('.');
    if (point == std::string_view::npos) {
        out.assign(value);
    } else {
        out.assign(value.substr(0, point));
        out.append(value.substr(point + 1));
    }
    if (out.size() < 15)
        out.insert(0, 15 - out.size(), '0');
    return out;
}

void checkHandheldName(const std::string &name)
{
    // The name becomes part of a file name in the import folder: it must
    // not lead anywhere else.
    if (name.empty() || name == "." || name == ".."
        || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw OrderFileError("o nome do palm \"" + name
                             + "\" não pode fazer parte de um nome de arquivo");
}

namespace {

// Appends Formata_Numero(value) without a temporary per field: this runs
// three times per item.
void appendNumber(std::string &line, std::string_view value)
{
    const std::size_t point = value.find('.');
    const std::size_t digits = value.size() - (point == std::string_view::npos ? 0 : 1);
    if (digits < 15)
        line.append(15 - digits, '0');
    if (point == std::string_view::npos) {
        line.append(value);
    } else {
        line.append(value.substr(0, point));
        line.append(value.substr(point + 1));
    }
}

void appendBlankFilled(std::string &line, std::string_view value, std::size_t width)
{
    line.append(value);
    if (value.size() < width)
        line.append(width - value.size(), ' ');
}


template <std::size_t N>
std::array<int, N> fieldIndexes(const TClientDataSet &table, const std::array<const char *, N> &names)
{
    std::array<int, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = table.FieldIndex(names[i]);
        if (out[i] < 0)
            throw OrderFileError("a tabela " + table.Name() + " não tem o campo " + names[i]);
    }
    return out;
}

// Positions of the fields that the lines use, looked up once.
enum OrderField { IDTABELA, NRPEDIDO, CDCLIENTE, DTPEDIDO, DTENTPED, DSPEDCLI, DSPEDVEN,
                  CDVENDEDOR, CDMODPGTO, CDPRECOBASE };
enum ItemField { I_IDTABELA, I_NRPEDIDO, I_NRITEMPED, I_CDPRODUTO, I_QTITEMPED,
                 I_VRPREUNITPED, I_VRDESITPED };

// Leaves the item table unfiltered whichever way the writing ends.
struct FilterReset {
    TClientDataSet &table;
    ~FilterReset() { table.ClearFilter(); }
};

// The item lines of the whole file, worked out before the file is opened.
// The items of an order lie anywhere in the item table, so fetching them
// order by order waits on memory at every jump through tens of megabytes of
// rows and text; on a full handheld those waits cost more than all the rest
// of the writing. The work is done instead in passes that each read their
// table front to back:
//   1. every item line, in the item table's order, into one buffer;
//   2. for every order, in the order table's order, the rows of its items:
//      those whose NRPEDIDO equals the order's, whole text, in the item
//      table's order, as the table's filter selects them.
// Writing then takes each order's lines from the buffer, asking memory for
// the lines a few items ahead while the current ones are copied.
class OrderItemLines {
public:
    OrderItemLines(TClientDataSet &orders, int orderKey, const TClientDataSet &items,
                   const std::array<int, 7> &field)
    {
        const std::size_t rows = items.PostedRows();
        ends_.reserve(rows + 1);
        ends_.push_back(0);
        lines_.reserve(rows * 80);
        for (std::size_t r = 0; r < rows; ++r) {
            // A row without NRPEDIDO equals no order: it is never written.
            if (!items.RowIsNull(r, field[I_NRPEDIDO])) {
                lines_.append(items.RowString(r, field[I_IDTABELA]));
                lines_.append(items.RowString(r, field[I_NRPEDIDO]));
                lines_.append(items.RowString(r, field[I_NRITEMPED]));
                lines_.append(items.RowString(r, field[I_CDPRODUTO]));
                appendNumber(lines_, items.RowString(r, field[I_QTITEMPED]));
                appendNumber(lines_, items.RowString(r, field[I_VRPREUNITPED]));
                appendNumber(lines_, items.RowString(r, field[I_VRDESITPED]));
                lines_ += "\r\n";
            }
            ends_.push_back(lines_.size());
        }

        itemsOf_.push_back(0);
        for (orders.First(); !orders.Eof(); orders.Next()) {
            const auto selected = items.RowsEqual(field[I_NRPEDIDO], orders.AsString(orderKey));
            rowsInOrder_.insert(rowsInOrder_.end(), selected.begin(), selected.end());
            itemsOf_.push_back(rowsInOrder_.size());
        }
        orders.First();
    }

    // Appends the item lines of the n-th order (from 0, in the order
    // table's order).
    void appendItemsOf(std::size_t n, LineFile &file) const
    {
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = itemsOf_[n]; i < itemsOf_[n + 1]; ++i) {
            if (i + kAhead < rowsInOrder_.size())
                __builtin_prefetch(lines_.data() + ends_[rowsInOrder_[i + kAhead]]);
            const std::uint32_t row = rowsInOrder_[i];
            file.AppendLine(std::string_view(lines_).substr(ends_[row], ends_[row + 1] - ends_[row]));
        }
    }

private:
    std::string lines_;
    std::vector<std::size_t> ends_;           // item row r's line is lines_[ends_[r], ends_[r + 1])
    std::vector<std::uint32_t> rowsInOrder_;  // item rows, order after order
    std::vector<std::size_t> itemsOf_;        // order n's are rowsInOrder_[itemsOf_[n], itemsOf_[n + 1])
};

} // namespace

std::string orderFilePath(const std::string &folder, const std::string &handheldName, const Date &today)
{
    return folder + "/" + handheldName + "_PEDIDOS_" + formatDate(today, "ddMMyyyy") + ".txt";
}

std::string Gera_Arquivo_Pedidos(const std::string &folder, const std::string &handheldName,
                                 const Date &today, std::string_view shortDatePattern,
                                 TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido)
{
    // A table left closed by a failed load cannot be read; saying so before
    // the file is opened keeps a half-written import out of it.
    if (!cdsPedido.Active())
        throw OrderFileError("a tabela " + cdsPedido.Name() + " está fechada: os pedidos não foram lidos");
    if (cdsPedido.IsEmpty())
        return {};
    if (!cdsItemPedido.Active())
        throw OrderFileError("a tabela " + cdsItemPedido.Name()
                             + " está fechada: os itens dos pedidos não foram lidos");
    checkHandheldName(handheldName);
    if (folder.empty())
        throw OrderFileError("a pasta de importação não foi informada");

    const auto order = fieldIndexes<10>(cdsPedido, {"IDTABELA", "NRPEDIDO", "CDCLIENTE", "DTPEDIDO",
                                                    "DTENTPED", "DSPEDCLI", "DSPEDVEN", "CDVENDEDOR",
                                                    "CDMODPGTO", "CDPRECOBASE"});
    const auto item = fieldIndexes<7>(cdsItemPedido, {"IDTABELA", "NRPEDIDO", "NRITEMPED", "CDPRODUTO",
                                                      "QTITEMPED", "VRPREUNITPED", "VRDESITPED"});

    // Clearing the filter also posts a row left half-appended, so every
    // item is among the rows read below.
    FilterReset reset{cdsItemPedido};
    cdsItemPedido.ClearFilter();
    const OrderItemLines itemLines(cdsPedido, order[NRPEDIDO], cdsItemPedido, item);

    LineFile file(orderFilePath(folder, handheldName, today));
    std::size_t n = 0; // the order's place in the table
    while (!cdsPedido.Eof()) {
        std::string &line = file.Line();
        line.append(cdsPedido.AsString(order[IDTABELA]));
        line.append(cdsPedido.AsString(order[NRPEDIDO]));
        appendBlankFilled(line, cdsPedido.AsString(order[CDCLIENTE]), 21);
        line.append(cdsPedido.AsString(order[DTPEDIDO]));
        if (!cdsPedido.IsNull(order[DTENTPED]))
            line.append(formatDate(cdsPedido.AsDateTime(order[DTENTPED]).date, shortDatePattern));
        line.append(10, ' ');
        appendBlankFilled(line, cdsPedido.AsString(order[DSPEDCLI]), 200);
        appendBlankFilled(line, cdsPedido.AsString(order[DSPEDVEN]), 200);
        line.append(cdsPedido.AsString(order[CDVENDEDOR]));
        line.append(cdsPedido.AsString(order[CDMODPGTO]));
        line.push_back('3');
        line.append(cdsPedido.AsString(order[CDPRECOBASE]));
        file.EndLine();

        itemLines.appendItemsOf(n++, file);
        cdsPedido.Next();
    }
    file.Finish();
    return file.Path();
}

} // namespace ped
