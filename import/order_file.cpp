#include "order_file.h"

#include "batch_journal.h"
#include "line_file.h"
#include "pdb_format.h"
#include "common/os_error_text.h"

#include <array>
#include <optional>

namespace ped {

std::string Brancos(int count)
{
    std::string out;
    Brancos(count, out);
    return out;
}

void Brancos(int count, std::string &line)
{
    if (count > 0)
        line.append(std::size_t(count), ' ');
}

std::string Formata_Numero(std::string_view value)
{
    std::string out;
    Formata_Numero(value, out);
    return out;
}

void Formata_Numero(std::string_view value, std::string &line)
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

std::string handheldNameForMessage(std::string_view name)
{
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0xA0) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += pdb::printable(std::string_view(reinterpret_cast<const char *>(&c), 1));
        }
    }
    return out;
}

void checkHandheldName(const std::string &name)
{
    // The name becomes part of a file name in the import folder: it must
    // not lead anywhere else.
    if (name.empty() || name == "." || name == ".."
        || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw OrderFileError("O nome do palm \"" + handheldNameForMessage(name)
                             + "\" não pode fazer parte de um nome de arquivo: corrija-o no cadastro de palms e"
                               " no HotSync antes de importar.");
}

std::string orderFilePath(const std::string &folder, const std::string &handheldName, const Date &today)
{
    return folder + "/" + handheldName + "_PEDIDOS_" + formatDate(today, "ddMMyyyy") + ".txt";
}

std::string orderJournalPath(const std::string &folder, const std::string &handheldName)
{
    return folder + "/" + handheldName + "_PEDIDOS.journal";
}

namespace {

// The positions of the fields the lines use, looked up and checked before
// the file is opened, so that a table without them leaves no file behind.
template <std::size_t N>
std::array<int, N> fieldsOf(const TClientDataSet &table, const std::array<const char *, N> &names)
{
    std::array<int, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = table.FieldIndex(names[i]);
        if (out[i] < 0)
            throw OrderFileError("A tabela " + table.Name() + " não tem o campo " + names[i] + ".");
        const FieldType type = table.Field(out[i]).type;
        const bool date = std::string_view(names[i]) == "DTENTPED";
        if (date ? type != FieldType::Date && type != FieldType::DateTime : type != FieldType::String)
            throw OrderFileError("O campo " + std::string(names[i]) + " da tabela " + table.Name()
                                 + (date ? " não é uma data." : " não é um texto."));
    }
    return out;
}

enum OrderField { IDTABELA, NRPEDIDO, CDCLIENTE, DTPEDIDO, DTENTPED, DSPEDCLI, DSPEDVEN,
                  CDVENDEDOR, CDMODPGTO, CDPRECOBASE };
enum ItemField { I_IDTABELA, I_NRPEDIDO, I_NRITEMPED, I_CDPRODUTO, I_QTITEMPED,
                 I_VRPREUNITPED, I_VRDESITPED };

// A value followed by blanks up to `width`; a longer value is written whole.
void blankFilled(std::string &line, std::string_view value, int width)
{
    line.append(value);
    Brancos(width - int(value.size()), line);
}

// The checks made before any file is opened, so that a half-written import
// never starts; false when the order table holds no row (nothing is
// written then, no file created).
bool hasOrdersToWrite(const std::string &folder, const std::string &handheldName, const TClientDataSet &cdsPedido,
                      const TClientDataSet &cdsItemPedido)
{
    // A table left closed by a failed load cannot be read.
    if (!cdsPedido.Active())
        throw OrderFileError("A tabela " + cdsPedido.Name() + " está fechada: os pedidos não foram lidos.");
    if (cdsPedido.IsEmpty())
        return false;
    if (!cdsItemPedido.Active())
        throw OrderFileError("A tabela " + cdsItemPedido.Name()
                             + " está fechada: os itens dos pedidos não foram lidos.");
    checkHandheldName(handheldName);
    if (folder.empty())
        throw OrderFileError("A pasta de importação não foi informada.");
    return true;
}

// The positions of the fields the lines are made of.
struct LineFields {
    std::array<int, 10> order;
    std::array<int, 7> item;
};

// Makes the batch's lines, in the file's order: each order line followed by
// the item rows the item table's filter selects for its NRPEDIDO, in the
// item table's order. Each line goes whole (CR LF ended) to
// `take(line, isOrderLine)`.
template <typename Take>
void forEachLine(TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido, const LineFields &f,
                 std::string_view shortDatePattern, Take &&take)
{
    std::string line;
    for (cdsPedido.First(); !cdsPedido.Eof(); cdsPedido.Next()) {
        line.clear();
        line.append(cdsPedido.AsString(f.order[IDTABELA]));
        line.append(cdsPedido.AsString(f.order[NRPEDIDO]));
        blankFilled(line, cdsPedido.AsString(f.order[CDCLIENTE]), 21);
        line.append(cdsPedido.AsString(f.order[DTPEDIDO]));
        if (!cdsPedido.IsNull(f.order[DTENTPED]))
            line.append(formatDate(cdsPedido.AsDateTime(f.order[DTENTPED]).date, shortDatePattern));
        Brancos(10, line);
        blankFilled(line, cdsPedido.AsString(f.order[DSPEDCLI]), 200);
        blankFilled(line, cdsPedido.AsString(f.order[DSPEDVEN]), 200);
        line.append(cdsPedido.AsString(f.order[CDVENDEDOR]));
        line.append(cdsPedido.AsString(f.order[CDMODPGTO]));
        line.push_back('3');
        line.append(cdsPedido.AsString(f.order[CDPRECOBASE]));
        endLine(line);
        take(std::string_view(line), true);

        // The order's items: the rows whose NRPEDIDO equals the order's,
        // whole text, in the item table's order. The filter's index is
        // built on the first order and only looked up after that.
        cdsItemPedido.SetFilterEquals(f.item[I_NRPEDIDO], cdsPedido.AsString(f.order[NRPEDIDO]));
        for (cdsItemPedido.First(); !cdsItemPedido.Eof(); cdsItemPedido.Next()) {
            line.clear();
            line.append(cdsItemPedido.AsString(f.item[I_IDTABELA]));
            line.append(cdsItemPedido.AsString(f.item[I_NRPEDIDO]));
            line.append(cdsItemPedido.AsString(f.item[I_NRITEMPED]));
            line.append(cdsItemPedido.AsString(f.item[I_CDPRODUTO]));
            Formata_Numero(cdsItemPedido.AsString(f.item[I_QTITEMPED]), line);
            Formata_Numero(cdsItemPedido.AsString(f.item[I_VRPREUNITPED]), line);
            Formata_Numero(cdsItemPedido.AsString(f.item[I_VRDESITPED]), line);
            endLine(line);
            take(std::string_view(line), false);
        }
    }
}

// Leaves the item table unfiltered whichever way the writing ends.
struct FilterReset {
    TClientDataSet &table;
    ~FilterReset() { table.ClearFilter(); }
};

} // namespace

OrderFileOutcome Gera_Arquivo_Pedidos(const std::string &folder, const std::string &handheldName,
                                      const Date &today, std::string_view shortDatePattern,
                                      TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido,
                                      BatchJournal &journal, const std::string &batch)
{
    if (!hasOrdersToWrite(folder, handheldName, cdsPedido, cdsItemPedido))
        return {};

    const auto orderFields = fieldsOf<10>(cdsPedido, {"IDTABELA", "NRPEDIDO", "CDCLIENTE", "DTPEDIDO", "DTENTPED",
                                                      "DSPEDCLI", "DSPEDVEN", "CDVENDEDOR", "CDMODPGTO",
                                                      "CDPRECOBASE"});
    const auto itemFields = fieldsOf<7>(cdsItemPedido, {"IDTABELA", "NRPEDIDO", "NRITEMPED", "CDPRODUTO",
                                                        "QTITEMPED", "VRPREUNITPED", "VRDESITPED"});

    // A batch already written is not written again, on this day or any
    // other, whatever became of the file since.
    if (const std::optional<WrittenBatch> earlier = journal.written(batch))
        return {folder + "/" + earlier->dayFile, earlier->orders, earlier->items, true};

    FilterReset reset{cdsItemPedido};
    cdsItemPedido.ClearFilter(); // also posts a row left half-appended: every item counts

    // The journal takes the lines' length, counts and hash before the first
    // of them reaches the file: they are made once to be measured, and once
    // more to be written, rather than kept whole in memory.
    const LineFields fields{orderFields, itemFields};
    BatchShaper shaper;
    forEachLine(cdsPedido, cdsItemPedido, fields, shortDatePattern,
                [&](std::string_view line, bool orderLine) { shaper.add(line, orderLine); });
    const BatchShape shape = shaper.shape();
    OrderFileOutcome outcome;
    outcome.orders = shape.orders;
    outcome.items = shape.items;

    LineFile file(orderFilePath(folder, handheldName, today));
    const std::string dayFile = file.Path().substr(folder.size() + 1);
    journal.begin(batch, file.Start(), shape, dayFile);
    try {
        std::size_t lines = 0;
        forEachLine(cdsPedido, cdsItemPedido, fields, shortDatePattern, [&](std::string_view line, bool) {
            file.Append(line);
            ++lines;
        });
        // The same tables make the same lines; the journal vouches for
        // nothing else.
        if (file.FinishAndSync() != shape.length || lines != shape.orders + shape.items)
            throw FileWriteError("As linhas dos pedidos mudaram enquanto eram gravadas no arquivo \"" + file.Path()
                                 + "\": nada foi gravado. Importe de novo; se o erro se repetir, chame o suporte.");
        journal.done(batch, file.Start() + shape.length, outcome.orders, outcome.items, dayFile);
    } catch (const std::exception &e) {
        // Nothing half-done stays behind a failure the run reports: the
        // batch goes out of the day's file again before the clerk reads why,
        // and the journal says so. Should even that fail, the journal's
        // "begin" makes the next import take the lines out first.
        if (const int error = file.CutBack())
            throw FileWriteError(std::string(e.what()) + " Também não foi possível retirar do arquivo \""
                                 + file.Path() + "\" a parte desta importação que chegou a ele ("
                                 + osErrorText(error) + "): a próxima importação deste palm a retira antes de"
                                 " gravar.");
        try {
            journal.cut(batch, file.Start(), dayFile);
        } catch (const FileWriteError &) {
            // The file is cut back and synced; the journal's "begin" still
            // asks the next import to cut it, which then finds it done.
        }
        throw;
    }
    outcome.orderFile = file.Path();
    return outcome;
}

OrderFileOutcome Gera_Arquivo_Pedidos(const std::string &folder, const std::string &handheldName,
                                      const Date &today, std::string_view shortDatePattern,
                                      TClientDataSet &cdsPedido, TClientDataSet &cdsItemPedido,
                                      const std::string &batch)
{
    if (!hasOrdersToWrite(folder, handheldName, cdsPedido, cdsItemPedido))
        return {};
    BatchJournal journal(orderJournalPath(folder, handheldName));
    journal.recover();
    return Gera_Arquivo_Pedidos(folder, handheldName, today, shortDatePattern, cdsPedido, cdsItemPedido, journal,
                                batch);
}

} // namespace ped
