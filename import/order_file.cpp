#include "order_file.h"

#include "large_buffer.h"
#include "line_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <span>
#include <system_error>
#include <thread>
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

// What the file will hold, worked out before it is opened: the rows of the
// orders, in the order table's order, and the item lines of each. The items
// of an order lie anywhere in the item table, so fetching them order by
// order waits on memory at every jump through tens of megabytes of rows and
// text; on a full handheld those waits cost more than all the rest of the
// writing. The work is done instead in two passes that read their tables
// front to back, side by side:
//   1. on a thread of its own, every item line, in the item table's order,
//      each in a slot of its own, so that a row's line is found from its
//      number alone (before them, the item table's index for NRPEDIDO);
//   2. for every order, in the order table's order, the rows of its items:
//      those whose NRPEDIDO equals the order's, whole text, in the item
//      table's order, as the table's filter selects them. They are listed
//      in writing order; orders that share a number share their list, so
//      the lists never hold a row twice.
// Writing then reads the order table and the lists front to back, asking
// memory for the rows and slots a few ahead.
class FilePlan {
public:
    FilePlan(TClientDataSet &orders, int orderKey, const TClientDataSet &items,
             const std::array<int, 7> &field)
    {
        // The second thread builds the item table's index for NRPEDIDO,
        // then the item lines; meanwhile this one walks the order table's
        // cursor for the orders' rows and numbers, and once the index is
        // there looks them up. The lookups only read the index, and the
        // item lines are read by row number, which changes nothing in the
        // table.
        std::exception_ptr failed;
        std::atomic<bool> indexed{false};
        auto second = [&] {
            try {
                (void)items.RowsEqual(field[I_NRPEDIDO], std::string_view());
            } catch (...) {
                failed = std::current_exception();
            }
            indexed.store(true);
            indexed.notify_all();
            if (failed)
                return;
            try {
                formatLines(items, field);
            } catch (...) {
                failed = std::current_exception();
            }
        };
        std::jthread formatting;
        try {
            formatting = std::jthread(second);
        } catch (const std::system_error &) {
            second(); // no thread to be had: one after the other
        }
        const std::vector<std::string_view> keys = walkOrders(orders, orderKey);
        indexed.wait(false);
        if (!failed)
            listRows(keys, items, field[I_NRPEDIDO]);
        if (formatting.joinable())
            formatting.join();
        if (failed)
            std::rethrow_exception(failed);
    }

    // The order table's rows, by number, in the order its cursor visits them.
    const std::vector<std::uint32_t> &orderRows() const { return orderRows_; }

    // Appends the item lines of the n-th order (from 0, in the order
    // table's order).
    void appendItemsOf(std::size_t n, LineBlock &block) const
    {
        constexpr std::size_t kAhead = 16;
        const auto [begin, end] = ranges_[n];
        for (std::size_t j = begin; j < end; ++j) {
            if (j + kAhead < rowsInOrder_.size())
                __builtin_prefetch(slots_.get() + std::size_t(rowsInOrder_[j + kAhead]) * stride_);
            block.appendLine(slotLine(rowsInOrder_[j]));
        }
    }

private:
    void formatLines(const TClientDataSet &items, const std::array<int, 7> &field)
    {
        const std::size_t rows = items.PostedRows();
        // The longest line the fields' widths allow: as-stored fields at
        // most their width, a number at least 15 characters, then CR LF.
        std::size_t longest = 2;
        for (const int i : {field[I_IDTABELA], field[I_NRPEDIDO], field[I_NRITEMPED], field[I_CDPRODUTO]})
            longest += std::size_t(items.Field(i).size);
        for (const int i : {field[I_QTITEMPED], field[I_VRPREUNITPED], field[I_VRDESITPED]})
            longest += std::max<std::size_t>(15, std::size_t(items.Field(i).size));
        // A slot: the line's length, then the line.
        stride_ = (sizeof(std::uint32_t) + longest + 7) / 8 * 8;
        slots_ = allocateLarge(rows * stride_);
        std::string line;
        for (std::size_t r = 0; r < rows; ++r) {
            line.clear();
            // A row without NRPEDIDO equals no order: it is never written.
            const TClientDataSet::RowRef item = items.Row(r);
            if (!item.IsNull(field[I_NRPEDIDO])) {
                line.append(item.AsString(field[I_IDTABELA]));
                line.append(item.AsString(field[I_NRPEDIDO]));
                line.append(item.AsString(field[I_NRITEMPED]));
                line.append(item.AsString(field[I_CDPRODUTO]));
                appendNumber(line, item.AsString(field[I_QTITEMPED]));
                appendNumber(line, item.AsString(field[I_VRPREUNITPED]));
                appendNumber(line, item.AsString(field[I_VRDESITPED]));
                line += "\r\n";
            }
            char *slot = slots_.get() + r * stride_;
            const std::uint32_t length = std::uint32_t(line.size());
            std::memcpy(slot, &length, sizeof length);
            std::memcpy(slot + sizeof length, line.data(), line.size());
        }
    }

    // The orders' rows and numbers, in the order the cursor visits them.
    std::vector<std::string_view> walkOrders(TClientDataSet &orders, int orderKey)
    {
        std::vector<std::string_view> keys;
        keys.reserve(std::size_t(orders.RecordCount()));
        orderRows_.reserve(std::size_t(orders.RecordCount()));
        for (orders.First(); !orders.Eof(); orders.Next()) {
            const std::size_t row = orders.CurrentRowNumber();
            // Without a filter the cursor goes row after row: memory is
            // asked for the rows and numbers a little ahead.
            orders.PrefetchRow(row + 8);
            orders.PrefetchRowText(row + 4, orderKey);
            orderRows_.push_back(std::uint32_t(row));
            keys.push_back(orders.AsString(orderKey));
        }
        return keys;
    }

    void listRows(const std::vector<std::string_view> &keys, const TClientDataSet &items, int itemKey)
    {
        // Where the list that starts with a row begins, once it is listed.
        constexpr std::uint32_t kNotYet = std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> listedAt(items.PostedRows(), kNotYet);
        rowsInOrder_.reserve(items.PostedRows());
        ranges_.reserve(keys.size());
        // A batch of orders at a time, so that their lookups overlap.
        constexpr std::size_t kBatch = 64;
        std::array<std::span<const std::uint32_t>, kBatch> found;
        for (std::size_t first = 0; first < keys.size(); first += kBatch) {
            const std::size_t count = std::min(kBatch, keys.size() - first);
            items.RowsEqual(itemKey, std::span(keys).subspan(first, count), found);
            for (std::size_t i = 0; i < count; ++i) {
                const std::span<const std::uint32_t> selected = found[i];
                const std::uint32_t at = std::uint32_t(rowsInOrder_.size());
                if (selected.empty()) {
                    ranges_.emplace_back(at, at);
                } else if (const std::uint32_t earlier = listedAt[selected.front()]; earlier != kNotYet) {
                    ranges_.emplace_back(earlier, earlier + std::uint32_t(selected.size()));
                } else {
                    listedAt[selected.front()] = at;
                    rowsInOrder_.insert(rowsInOrder_.end(), selected.begin(), selected.end());
                    ranges_.emplace_back(at, std::uint32_t(rowsInOrder_.size()));
                }
            }
        }
    }

    std::string_view slotLine(std::uint32_t row) const
    {
        const char *slot = slots_.get() + std::size_t(row) * stride_;
        std::uint32_t length;
        std::memcpy(&length, slot, sizeof length);
        return {slot + sizeof length, length};
    }

    std::size_t stride_ = 0;
    LargeBuffer slots_; // item row r's line in the slot at r * stride_
    std::vector<std::uint32_t> orderRows_;
    std::vector<std::uint32_t> rowsInOrder_;                       // the lists, in writing order
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_; // order n's list in rowsInOrder_
};

using OrderFields = std::array<int, 10>;

// The lines of orders [begin, end) of the plan: each order line followed by
// the order's item lines.
void buildLines(const TClientDataSet &cdsPedido, const OrderFields &order, const FilePlan &plan,
                std::string_view shortDatePattern, std::size_t begin, std::size_t end, LineBlock &block)
{
    const std::vector<std::uint32_t> &rows = plan.orderRows();
    for (std::size_t n = begin; n < end; ++n) {
        // Memory is asked for the rows a few orders ahead, and for their
        // texts once their cells are in.
        if (n + 8 < end)
            cdsPedido.PrefetchRow(rows[n + 8]);
        if (n + 4 < end) {
            const TClientDataSet::RowRef ahead = cdsPedido.Row(rows[n + 4]);
            for (const int f : {order[IDTABELA], order[DSPEDCLI], order[DSPEDVEN], order[CDVENDEDOR]})
                ahead.PrefetchText(f);
        }

        const TClientDataSet::RowRef o = cdsPedido.Row(rows[n]);
        std::string &line = block.bytes;
        line.append(o.AsString(order[IDTABELA]));
        line.append(o.AsString(order[NRPEDIDO]));
        appendBlankFilled(line, o.AsString(order[CDCLIENTE]), 21);
        line.append(o.AsString(order[DTPEDIDO]));
        if (!o.IsNull(order[DTENTPED]))
            line.append(formatDate(o.AsDateTime(order[DTENTPED]).date, shortDatePattern));
        line.append(10, ' ');
        appendBlankFilled(line, o.AsString(order[DSPEDCLI]), 200);
        appendBlankFilled(line, o.AsString(order[DSPEDVEN]), 200);
        line.append(o.AsString(order[CDVENDEDOR]));
        line.append(o.AsString(order[CDMODPGTO]));
        line.push_back('3');
        line.append(o.AsString(order[CDPRECOBASE]));
        block.endLine();

        plan.appendItemsOf(n, block);
    }
}

// Hands the lines of `orders` orders to the file in order, a block of
// about a megabyte at a time: the file's thread writes one block while the
// next is built. Lines built before a failure stay whole in the file.
void writeBlocks(std::size_t orders, LineFile &file,
                 const std::function<void(std::size_t, std::size_t, LineBlock &)> &build)
{
    constexpr std::size_t kOrdersPerBlock = 512;
    constexpr std::size_t kBlockBytes = std::size_t(3) << 17; // room for 512 full orders and their items
    LineBlock block;
    for (std::size_t begin = 0; begin < orders; begin += kOrdersPerBlock) {
        // A full block's size at once, rather than growing it step by step
        // (the block that comes back from the file may be a new one).
        if (block.bytes.capacity() < kBlockBytes) {
            block.bytes.reserve(kBlockBytes);
            block.ends.reserve(2 * kOrdersPerBlock);
        }
        try {
            build(begin, std::min(orders, begin + kOrdersPerBlock), block);
        } catch (...) {
            try {
                file.Write(block);
            } catch (...) {
            }
            throw;
        }
        file.Write(block);
    }
}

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
    const FilePlan plan(cdsPedido, order[NRPEDIDO], cdsItemPedido, item);

    LineFile file(orderFilePath(folder, handheldName, today));
    writeBlocks(plan.orderRows().size(), file, [&](std::size_t begin, std::size_t end, LineBlock &block) {
        buildLines(cdsPedido, order, plan, shortDatePattern, begin, end, block);
    });
    file.Finish();
    return file.Path();
}

} // namespace ped
