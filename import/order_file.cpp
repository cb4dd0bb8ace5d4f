#include "order_file.h"

#include "line_file.h"

#include <array>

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

    cdsPedido.First();
    LineFile file(orderFilePath(folder, handheldName, today));
    FilterReset reset{cdsItemPedido};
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

        cdsItemPedido.SetFilterEquals(item[I_NRPEDIDO], cdsPedido.AsString(order[NRPEDIDO]));
        for (; !cdsItemPedido.Eof(); cdsItemPedido.Next()) {
            std::string &itemLine = file.Line();
            itemLine.append(cdsItemPedido.AsString(item[I_IDTABELA]));
            itemLine.append(cdsItemPedido.AsString(item[I_NRPEDIDO]));
            itemLine.append(cdsItemPedido.AsString(item[I_NRITEMPED]));
            itemLine.append(cdsItemPedido.AsString(item[I_CDPRODUTO]));
            appendNumber(itemLine, cdsItemPedido.AsString(item[I_QTITEMPED]));
            appendNumber(itemLine, cdsItemPedido.AsString(item[I_VRPREUNITPED]));
            appendNumber(itemLine, cdsItemPedido.AsString(item[I_VRDESITPED]));
            file.EndLine();
        }
        cdsPedido.Next();
    }
    file.Finish();
    return file.Path();
}

} // namespace ped
