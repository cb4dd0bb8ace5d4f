// The load of the handheld's two databases into the in-memory tables, from
// real PDB files in a temporary import folder.
#include "import/client_dataset.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"
#include "import/relaciona.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using ped::Date;
using ped::DateTime;
using ped::FieldType;
using ped::PdbRow;
using ped::TClientDataSet;
using ped::TPDBDataSet;

namespace fs = std::filesystem;

namespace {

PdbRow orderRow(const std::string &nr, std::optional<Date> delivery = Date{2025, 12, 15})
{
    return {std::string("1"), nr, std::string("4567"), std::string("123456789012345678901"),
            std::string("12.345.678/0001-99"), std::string("MERCADO S\xc3O JO\xc3O"), std::string("09/12/2025"),
            delivery, std::string("AF-77"), std::string("ENTREGAR PELA MANHA"), std::string(),
            std::string("0012"), std::string("JOAO"), std::string("00030"), std::string("30 DIAS"),
            std::string("P"), std::string("01"), std::string("TABELA VAREJO")};
}

PdbRow itemRow(const std::string &nr, const std::string &itemNr, const std::string &qt = "2.000")
{
    return {std::string("1"), nr, itemNr, std::string("0000000789"), std::string("ARV"), qt,
            std::string("15.90"), std::string("0.00"), std::string("CX"), std::string("BISCOITO")};
}

void writeOrders(const fs::path &folder, const std::vector<PdbRow> &rows, const char *file = "PEDIDO.pdb")
{
    ped::writePdbFile(folder / file, ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), rows));
}

void writeItems(const fs::path &folder, const std::vector<PdbRow> &rows, const char *file = "ITEMPEDIDO.pdb")
{
    ped::writePdbFile(folder / file, ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(), rows));
}

// The components as the screen sets them up.
struct Screen {
    TClientDataSet cdsPedido = ped::newCdsPedido();
    TClientDataSet cdsItemPedido = ped::newCdsItemPedido();
    TPDBDataSet pdsPedido = ped::newPdsPedido();
    TPDBDataSet pdsItemPedido = ped::newPdsItemPedido();
};

std::vector<std::string> column(TClientDataSet &t, const char *field)
{
    std::vector<std::string> out;
    const int i = t.FieldIndex(field);
    for (t.First(); !t.Eof(); t.Next())
        out.emplace_back(t.AsString(i));
    return out;
}

std::string readBytes(const fs::path &p)
{
    std::string s(fs::file_size(p), '\0');
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f)
        return {};
    const std::size_t n = std::fread(s.data(), 1, s.size(), f);
    std::fclose(f);
    s.resize(n);
    return s;
}

void writeBytes(const fs::path &p, const std::string &bytes) { ped::writePdbFile(p, bytes); }

} // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

class TstRelaciona : public QObject {
    Q_OBJECT
private slots:
    void loadsEveryRecordInFileOrder();
    void emptyDatabaseGivesOpenEmptyTable();
    void secondLoadKeepsOnlyItsRows();
    void copiesByTheTableFieldsType_data();
    void copiesByTheTableFieldsType();
    void failedLoadClosesTheTableSilently_data();
    void failedLoadClosesTheTableSilently();
};

void TstRelaciona::loadsEveryRecordInFileOrder()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    writeOrders(dir, {orderRow("0000000123"), orderRow("0000000124", std::nullopt)});
    // Items of one order not adjacent; a 12-character quantity; the file
    // lies there as "ITEMPEDIDO.pdb" while the reader asks for ".PDB".
    writeItems(dir, {itemRow("0000000123", "1"), itemRow("0000000124", "1", "123456789012"),
                     itemRow("0000000123", "2"), itemRow("0000000123", "3")});

    Screen s;
    QCOMPARE(ped::Relaciona_PDB_Componente(s.cdsPedido, s.pdsPedido, dir.string()), std::string());
    QCOMPARE(ped::Relaciona_PDB_Componente(s.cdsItemPedido, s.pdsItemPedido, dir.string()), std::string());
    QVERIFY(!s.pdsPedido.Active());
    QVERIFY(!s.pdsItemPedido.Active());
    QVERIFY(s.cdsPedido.Active());
    QVERIFY(s.cdsItemPedido.Active());

    QCOMPARE(s.cdsPedido.RecordCount(), 2);
    s.cdsPedido.First();
    // Every field but DTENTPED arrives as text, bytes unchanged; the 21st
    // character of NRINSJURCLIE does not fit the table's 20.
    const PdbRow first = orderRow("0000000123");
    for (int i = 0; i < s.cdsPedido.FieldCount(); ++i) {
        if (i == s.cdsPedido.FieldIndex("DTENTPED"))
            continue;
        std::string expect = std::get<std::string>(first[std::size_t(i)]);
        if (s.cdsPedido.Field(i).name == "NRINSJURCLIE")
            expect = "12345678901234567890";
        QCOMPARE(std::string(s.cdsPedido.AsString(i)), expect);
    }
    const int dt = s.cdsPedido.FieldIndex("DTENTPED");
    QVERIFY(s.cdsPedido.Field(dt).type == FieldType::DateTime);
    QVERIFY(s.cdsPedido.AsDateTime(dt) == (DateTime{{2025, 12, 15}, 0, 0, 0}));
    s.cdsPedido.Next();
    QVERIFY(s.cdsPedido.IsNull(dt)); // "no date" on the handheld
    QCOMPARE(std::string(s.cdsPedido.AsString(1)), std::string("0000000124"));

    QCOMPARE(column(s.cdsItemPedido, "NRPEDIDO"),
             (std::vector<std::string>{"0000000123", "0000000124", "0000000123", "0000000123"}));
    QCOMPARE(column(s.cdsItemPedido, "NRITEMPED"), (std::vector<std::string>{"1", "1", "2", "3"}));
    QCOMPARE(column(s.cdsItemPedido, "QTITEMPED"),
             (std::vector<std::string>{"2.000", "1234567890", "2.000", "2.000"}));
}

void TstRelaciona::emptyDatabaseGivesOpenEmptyTable()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    writeOrders(dir, {}, "pedido.PDB");
    Screen s;
    QCOMPARE(ped::Relaciona_PDB_Componente(s.cdsPedido, s.pdsPedido, dir.string()), std::string());
    QVERIFY(s.cdsPedido.Active());
    QVERIFY(s.cdsPedido.IsEmpty());
    QVERIFY(!s.pdsPedido.Active());
}

void TstRelaciona::secondLoadKeepsOnlyItsRows()
{
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    Screen s;
    writeItems(dir, {itemRow("A", "1"), itemRow("B", "2"), itemRow("A", "3")});
    ped::Relaciona_PDB_Componente(s.cdsItemPedido, s.pdsItemPedido, dir.string());
    QCOMPARE(s.cdsItemPedido.RecordCount(), 3);

    // A filter left on the table by the order file does not keep records out.
    s.cdsItemPedido.SetFilterEquals(s.cdsItemPedido.FieldIndex("NRPEDIDO"), "A");
    writeItems(dir, {itemRow("C", "7"), itemRow("A", "8")});
    ped::Relaciona_PDB_Componente(s.cdsItemPedido, s.pdsItemPedido, dir.string());
    QCOMPARE(column(s.cdsItemPedido, "NRITEMPED"), std::vector<std::string>{"8"});
    s.cdsItemPedido.ClearFilter();
    QCOMPARE(column(s.cdsItemPedido, "NRITEMPED"), (std::vector<std::string>{"7", "8"}));
}

void TstRelaciona::copiesByTheTableFieldsType_data()
{
    // The order database's DTENTPED read into a table whose field at that
    // position is of another kind: the table's type decides how it passes.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");  // read back as text, for a text field
    QTest::addColumn<QString>("moment"); // read back as yyyy-MM-dd hh:mm:ss, otherwise
    QTest::newRow("date-time") << int(FieldType::DateTime) << 0 << QString() << "2025-12-15 00:00:00";
    QTest::newRow("date") << int(FieldType::Date) << 0 << QString() << "2025-12-15 00:00:00";
    QTest::newRow("text") << int(FieldType::String) << 10 << "15/12/2025" << QString();
    QTest::newRow("narrower text") << int(FieldType::String) << 5 << "15/12" << QString();
}

void TstRelaciona::copiesByTheTableFieldsType()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(QString, text);
    QFETCH(QString, moment);
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    writeOrders(dir, {orderRow("1"), orderRow("2", std::nullopt)});
    auto fields = ped::pedidoTableFields();
    const int dt = 7; // DTENTPED
    fields[dt] = {"DTENTPED", FieldType(type), width};
    TClientDataSet t("cdsPedido", fields);
    Screen s;
    QCOMPARE(ped::Relaciona_PDB_Componente(t, s.pdsPedido, dir.string()), std::string());
    QCOMPARE(t.RecordCount(), 2);
    t.First();
    QVERIFY(!t.IsNull(dt));
    if (FieldType(type) == FieldType::String) {
        QCOMPARE(QString::fromStdString(std::string(t.AsString(dt))), text);
    } else {
        const DateTime v = t.AsDateTime(dt);
        QCOMPARE(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", v.date.year, v.date.month, v.date.day, v.hour,
                                   v.minute, v.second),
                 moment);
    }
    // The fields around it pass as they always do.
    QCOMPARE(std::string(t.AsString(dt - 1)), std::string("09/12/2025"));
    QCOMPARE(std::string(t.AsString(dt + 1)), std::string("AF-77"));
    // A database date stored as "no date" leaves the field null, whatever its kind.
    t.Next();
    QVERIFY(t.IsNull(dt));
}

void TstRelaciona::failedLoadClosesTheTableSilently_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("leftOpen"); // the database was open when the failure came
    QTest::addColumn<QString>("reasonHas");
    QTest::newRow("record cut short") << "cut" << true << "registro 3";
    QTest::newRow("file missing") << "missing" << false << "ITEMPEDIDO";
    QTest::newRow("another creator") << "creator" << false << "ITEMPEDIDO";
    QTest::newRow("not a database") << "garbage" << false << "ITEMPEDIDO";
    QTest::newRow("text where a date is read") << "dateField" << true << "registro 1";
    QTest::newRow("table field beyond the database") << "extraField" << true << "OBS";
}

void TstRelaciona::failedLoadClosesTheTableSilently()
{
    QFETCH(QString, fault);
    QFETCH(bool, leftOpen);
    QFETCH(QString, reasonHas);
    QTemporaryDir tmp;
    const fs::path dir = tmp.path().toStdString();
    writeOrders(dir, {orderRow("1"), orderRow("2")});
    const std::vector<PdbRow> items = {itemRow("1", "1"), itemRow("2", "70000"), itemRow("1", "3")};
    writeItems(dir, items);

    auto fields = ped::itemPedidoTableFields();
    // Two faults lie in the table's fields rather than in the file.
    const bool custom = fault == "dateField" || fault == "extraField";
    if (fault == "dateField")
        fields[1].type = FieldType::DateTime;
    if (fault == "extraField")
        fields.push_back({"OBS", FieldType::String, 10});
    Screen s;
    TClientDataSet cdsItemPedido("cdsItemPedido", fields);
    // The previous run's rows, which the failed load must drop.
    QCOMPARE(ped::Relaciona_PDB_Componente(s.cdsItemPedido, s.pdsItemPedido, dir.string()), std::string());

    const fs::path itemFile = dir / "ITEMPEDIDO.pdb";
    if (fault == "cut") {
        const std::string bytes = readBytes(itemFile);
        writeBytes(itemFile, bytes.substr(0, bytes.size() - 3)); // the last NUL and more are gone
    } else if (fault == "missing") {
        fs::remove(itemFile);
    } else if (fault == "creator") {
        ped::PdbBuildOptions options;
        options.creator = "OTHR";
        ped::writePdbFile(itemFile, ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(), items, options));
    } else if (fault == "garbage") {
        writeBytes(itemFile, "not a palm database");
    }
    TClientDataSet &table = custom ? cdsItemPedido : s.cdsItemPedido;
    if (custom) {
        // A row to drop, appended by hand: these fields cannot load the file.
        cdsItemPedido.CreateDataSet();
        cdsItemPedido.Append();
        cdsItemPedido.Post();
    }
    QVERIFY(table.Active());
    QVERIFY(!table.IsEmpty());

    QCOMPARE(ped::Relaciona_PDB_Componente(s.cdsPedido, s.pdsPedido, dir.string()), std::string());
    std::string reason;
    try {
        reason = ped::Relaciona_PDB_Componente(table, s.pdsItemPedido, dir.string());
    } catch (...) {
        QFAIL("the load let a failure through");
    }
    QVERIFY(!table.Active());
    QCOMPARE(table.RecordCount(), 0);
    QVERIFY2(QString::fromStdString(reason).contains(reasonHas), reason.c_str());
    if (fault != "extraField") // the reader's own failures
        QCOMPARE(reason, s.pdsItemPedido.LastError());
    QCOMPARE(s.pdsItemPedido.Active(), leftOpen);
    // The order table keeps the rows of its own load.
    QVERIFY(s.cdsPedido.Active());
    QCOMPARE(s.cdsPedido.RecordCount(), 2);

    // The next run, with a sound file, loads as if nothing had happened.
    writeItems(dir, {itemRow("5", "9")});
    TClientDataSet fresh("cdsItemPedido", ped::itemPedidoTableFields());
    QCOMPARE(ped::Relaciona_PDB_Componente(fresh, s.pdsItemPedido, dir.string()), std::string());
    QCOMPARE(column(fresh, "NRITEMPED"), std::vector<std::string>{"9"});
    QVERIFY(!s.pdsItemPedido.Active());
}

QTEST_APPLESS_MAIN(TstRelaciona)
#include "tst_relaciona.moc"
