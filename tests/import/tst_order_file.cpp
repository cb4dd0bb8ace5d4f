// The order text file: its name, its lines byte for byte, how items follow
// their orders, appending, refusals, and what a failed write leaves behind.
#include "import/client_dataset.h"
#include "import/line_file.h"
#include "import/order_components.h"
#include "import/order_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

using ped::Date;
using ped::DateTime;
using ped::TClientDataSet;

Q_DECLARE_METATYPE(std::string)

namespace {

using Values = std::map<std::string, std::string>;

const Date kToday{2025, 12, 9};
const char *const kPattern = "dd/MM/yyyy";

void addRow(TClientDataSet &t, const Values &values, std::optional<DateTime> dtentped = std::nullopt)
{
    t.Append();
    for (const auto &[field, value] : values)
        t.SetString(t.FieldIndex(field), value);
    if (dtentped)
        t.SetDateTime(t.FieldIndex("DTENTPED"), *dtentped);
    t.Post();
}

// The order of the worked example, with the fields that the file leaves out
// filled too, so that leaving them out shows.
Values exampleOrder()
{
    return {{"IDTABELA", "1"}, {"NRPEDIDO", "0000000123"}, {"CDCLIENTE", "4567"},
            {"NRINSJURCLIE", "12345678000199"}, {"NRINSJURCLIEMASK", "12.345.678/0001-99"},
            {"NMRAZSOCCLIE", "MERCADO MODELO LTDA"}, {"DTPEDIDO", "09/12/2025"},
            {"NRAFORIGPED", "AF-77"}, {"DSPEDCLI", "ENTREGAR PELA MANHA"}, {"DSPEDVEN", ""},
            {"CDVENDEDOR", "0012"}, {"NMFANVEN", "JOAO"}, {"CDMODPGTO", "00030"},
            {"DSMODPGTO", "30 DIAS"}, {"IDORIGPED", "P"}, {"CDPRECOBASE", "01"},
            {"DSPRECOBASE", "TABELA VAREJO"}};
}
const DateTime kExampleDelivery{{2025, 12, 15}, 14, 30, 0}; // the time of day is dropped

Values exampleItem()
{
    return {{"IDTABELA", "1"}, {"NRPEDIDO", "0000000123"}, {"NRITEMPED", "0000000001"},
            {"CDPRODUTO", "0000000789"}, {"CDARVPROD", "ARVORE"}, {"QTITEMPED", "2.000"},
            {"VRPREUNITPED", "15.90"}, {"VRDESITPED", "0.00"}, {"SGUNIDADE", "CX"},
            {"NMPRODUTO", "BISCOITO"}};
}

QByteArray exampleOrderLine()
{
    return QByteArray("1") + "0000000123" + "4567" + QByteArray(17, ' ') + "09/12/2025" + "15/12/2025"
        + QByteArray(10, ' ') + "ENTREGAR PELA MANHA" + QByteArray(181, ' ') + QByteArray(200, ' ')
        + "0012" + "00030" + "3" + "01";
}

const QByteArray kExampleItemLine =
    "1" "0000000123" "0000000001" "0000000789" "000000000002000" "000000000001590" "000000000000000";

struct Tables {
    TClientDataSet pedido{"cdsPedido", ped::pedidoTableFields()};
    TClientDataSet item{"cdsItemPedido", ped::itemPedidoTableFields()};
    Tables()
    {
        pedido.CreateDataSet();
        item.CreateDataSet();
    }
    // Each write is a batch of its own, as every import of changed
    // databases is, unless the test names the batch.
    std::string write(const QString &folder, const std::string &name = "VENDEDOR01", Date today = kToday)
    {
        static int serial = 0;
        return writeBatch(folder, QByteArray::number(++serial).rightJustified(32, '0').toStdString(), name, today)
            .orderFile;
    }
    ped::OrderFileOutcome writeBatch(const QString &folder, const std::string &batch,
                                     const std::string &name = "VENDEDOR01", Date today = kToday)
    {
        return ped::Gera_Arquivo_Pedidos(folder.toStdString(), name, today, kPattern, pedido, item, batch);
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (auto &l : lines) {
        if (!l.endsWith('\r'))
            return {"<line without CR LF>"};
        l.chop(1);
    }
    return lines;
}

// The day's file in the test folder, a line each: "order NRPEDIDO CDCLIENTE"
// or "item NRPEDIDO NRITEMPED", told apart by the item line's length.
QStringList summaryOf(const QString &folder)
{
    QStringList out;
    for (const QByteArray &line : linesOf(readAll(folder + "/VENDEDOR01_PEDIDOS_09122025.txt"))) {
        if (line.size() == 76)
            out << "item " + line.mid(1, 10) + " " + line.mid(11, 10);
        else
            out << "order " + line.mid(1, 10) + " " + line.mid(11, 21).trimmed();
    }
    return out;
}

} // namespace

class TstOrderFile : public QObject {
    Q_OBJECT
private slots:
    void workedExampleByteForByte();
    void formataNumero_data();
    void formataNumero();
    void brancos_data();
    void brancos();
    void orderLineFieldWidths_data();
    void orderLineFieldWidths();
    void itemsFollowTheirOrderInFileOrder();
    void emptyAndMissingNumbersMatchAsTheFilterDoes();
    void manyOrdersSharingNumbersGetAllTheirItems();
    void everyItemCountsWhateverTheItemTableWasLeftIn();
    void noOrderLeavesNoFileAndAnExistingOneUntouched();
    void appendsOnTheSameDayOnly();
    void appendsAfterCompleteLinesOnly_data();
    void appendsAfterCompleteLinesOnly();
    void eightBitBytesPassUnchanged();
    void lineBreaksInsideValuesBecomeBlanks();
    void refusedBeforeAnyFile_data();
    void refusedBeforeAnyFile();
    void failedWriteLeavesNoPartOfTheBatch();
};

void TstOrderFile::workedExampleByteForByte()
{
    QTemporaryDir tmp;
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    addRow(t.item, exampleItem());

    const std::string path = t.write(tmp.path());
    QCOMPARE(QString::fromStdString(path), tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt");
    const QByteArray order = exampleOrderLine();
    QCOMPARE(order.size(), 474);
    QCOMPARE(kExampleItemLine.size(), 76);
    QCOMPARE(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt"), order + "\r\n" + kExampleItemLine + "\r\n");
    QCOMPARE(QDir(tmp.path()).entryList({"*.txt"}, QDir::Files).size(), 1);
    QVERIFY(!t.item.Filtered()); // the item table is left as the load filled it
    QCOMPARE(t.item.RecordCount(), 1);
}

void TstOrderFile::formataNumero_data()
{
    QTest::addColumn<std::string>("value");
    QTest::addColumn<std::string>("result");
    QTest::newRow("12.50") << std::string("12.50") << std::string("000000000001250");
    QTest::newRow("3") << std::string("3") << std::string("000000000000003");
    QTest::newRow("empty") << std::string() << std::string("000000000000000");
    QTest::newRow(".5") << std::string(".5") << std::string("000000000000005");
    QTest::newRow("1.234.5") << std::string("1.234.5") << std::string("0000000001234.5");
    QTest::newRow("12,50") << std::string("12,50") << std::string("000000000012,50");
    QTest::newRow("-1.5") << std::string("-1.5") << std::string("000000000000-15");
    QTest::newRow("16 digits") << std::string("1234567890123456") << std::string("1234567890123456");
    QTest::newRow("15 digits") << std::string("123456789012345") << std::string("123456789012345");
    QTest::newRow("16 with point") << std::string("123456789012345.6") << std::string("1234567890123456");
    QTest::newRow("2.000") << std::string("2.000") << std::string("000000000002000");
    QTest::newRow("2.0") << std::string("2.0") << std::string("000000000000020");
    QTest::newRow("point alone") << std::string(".") << std::string("000000000000000");
}

void TstOrderFile::formataNumero()
{
    QFETCH(std::string, value);
    QFETCH(std::string, result);
    QCOMPARE(ped::Formata_Numero(value), result);

    // The item line writes the same text for the three values.
    QTemporaryDir tmp;
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    Values item = exampleItem();
    item["QTITEMPED"] = item["VRPREUNITPED"] = item["VRDESITPED"] = value;
    // The table keeps 10 characters: what it holds is what gets formatted.
    const std::string stored = value.substr(0, 10);
    const std::string expect = ped::Formata_Numero(stored);
    addRow(t.item, item);
    t.write(tmp.path());
    const QList<QByteArray> lines = linesOf(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], QByteArray("1" "0000000123" "0000000001" "0000000789")
                 + QByteArray::fromStdString(expect + expect + expect));
}

void TstOrderFile::brancos_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<std::string>("result");
    QTest::newRow("negative") << -3 << std::string();
    QTest::newRow("zero") << 0 << std::string();
    QTest::newRow("one") << 1 << std::string(" ");
    QTest::newRow("seventeen") << 17 << std::string(17, ' ');
}

void TstOrderFile::brancos()
{
    QFETCH(int, count);
    QFETCH(std::string, result);
    QCOMPARE(ped::Brancos(count), result);
}

void TstOrderFile::orderLineFieldWidths_data()
{
    QTest::addColumn<std::string>("field");
    QTest::addColumn<std::string>("value");
    QTest::addColumn<int>("widerField"); // declared width of `field` in the table; 0 = as the screen declares it
    QTest::addColumn<int>("length");     // of the order line without CR LF
    QTest::addColumn<int>("at");         // 0-based column where `text` must stand
    QTest::addColumn<QByteArray>("text");

    const QByteArray date = "09/12/2025";
    QTest::newRow("CDCLIENTE empty: 21 blanks")
        << std::string("CDCLIENTE") << std::string() << 0 << 474 << 11 << QByteArray(21, ' ') + date;
    QTest::newRow("CDCLIENTE of 21: no blank")
        << std::string("CDCLIENTE") << std::string("ABCDEFGHIJKLMNOPQRSTU") << 0 << 474 << 11
        << QByteArray("ABCDEFGHIJKLMNOPQRSTU") + date;
    QTest::newRow("CDCLIENTE longer than 21: written whole")
        << std::string("CDCLIENTE") << std::string("ABCDEFGHIJKLMNOPQRSTUVWXY") << 30 << 478 << 11
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY") + date;
    QTest::newRow("DSPEDCLI of 200: no blank")
        << std::string("DSPEDCLI") << std::string(200, 'X') << 0 << 474 << 62
        << QByteArray(200, 'X') + QByteArray(200, ' ') + "0012";
    QTest::newRow("DSPEDVEN of 199: one blank")
        << std::string("DSPEDVEN") << std::string(199, 'V') << 0 << 474 << 262
        << QByteArray(199, 'V') + " 0012000303" + "01";
    QTest::newRow("short NRPEDIDO moves the rest left")
        << std::string("NRPEDIDO") << std::string("123") << 0 << 467 << 0
        << QByteArray("1123") + "4567" + QByteArray(17, ' ') + date;
    QTest::newRow("empty CDVENDEDOR: 3 follows CDMODPGTO")
        << std::string("CDVENDEDOR") << std::string() << 0 << 470 << 462 << QByteArray("00030301");
    QTest::newRow("empty CDPRECOBASE: line ends with 3")
        << std::string("CDPRECOBASE") << std::string() << 0 << 472 << 462 << QByteArray("0012000303");
    QTest::newRow("no delivery date: the ten blanks follow DTPEDIDO")
        << std::string("DTENTPED") << std::string() << 0 << 464 << 32
        << date + QByteArray(10, ' ') + "ENTREGAR";
}

void TstOrderFile::orderLineFieldWidths()
{
    QFETCH(std::string, field);
    QFETCH(std::string, value);
    QFETCH(int, widerField);
    QFETCH(int, length);
    QFETCH(int, at);
    QFETCH(QByteArray, text);

    auto fields = ped::pedidoTableFields();
    if (widerField)
        for (auto &f : fields)
            if (f.name == field)
                f.size = widerField;
    TClientDataSet pedido("cdsPedido", fields);
    TClientDataSet item("cdsItemPedido", ped::itemPedidoTableFields());
    pedido.CreateDataSet();
    item.CreateDataSet();
    Values order = exampleOrder();
    std::optional<DateTime> delivery = kExampleDelivery;
    if (field == "DTENTPED")
        delivery.reset();
    else
        order[field] = value;
    addRow(pedido, order, delivery);

    QTemporaryDir tmp;
    ped::Gera_Arquivo_Pedidos(tmp.path().toStdString(), "P", kToday, kPattern, pedido, item, std::string(32, '1'));
    const QList<QByteArray> lines = linesOf(readAll(tmp.path() + "/P_PEDIDOS_09122025.txt"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].size(), length);
    QCOMPARE(lines[0].mid(at, text.size()), text);
    // Whatever the data, the ten blanks and the "3" are there.
    QVERIFY(lines[0].endsWith("3" + QByteArray::fromStdString(order["CDPRECOBASE"])));
}

void TstOrderFile::itemsFollowTheirOrderInFileOrder()
{
    QTemporaryDir tmp;
    Tables t;
    auto order = [](const char *nr, const char *client) {
        Values v = exampleOrder();
        v["NRPEDIDO"] = nr;
        v["CDCLIENTE"] = client;
        return v;
    };
    auto item = [](const char *nr, const char *itemNr) {
        Values v = exampleItem();
        v["NRPEDIDO"] = nr;
        v["NRITEMPED"] = itemNr;
        return v;
    };
    addRow(t.pedido, order("0000000001", "A"), kExampleDelivery);
    addRow(t.pedido, order("0000000002", "B"), kExampleDelivery);
    addRow(t.pedido, order("0000000001", "C"), kExampleDelivery); // same number again
    addRow(t.pedido, order("0000000003", "D"), kExampleDelivery); // no items
    addRow(t.pedido, order("0000000004", "E"), kExampleDelivery);
    // Items of one order are not adjacent; one item belongs to no order;
    // "000000004 " differs from order 4's number by a trailing blank.
    addRow(t.item, item("0000000001", "ITEM0000I1"));
    addRow(t.item, item("0000000002", "ITEM0000I2"));
    addRow(t.item, item("0000000001", "ITEM0000I3"));
    addRow(t.item, item("0000000999", "ITEM0000I4"));
    addRow(t.item, item("0000000002", "ITEM0000I5"));
    addRow(t.item, item("000000004 ", "ITEM0000I6"));
    addRow(t.item, item("0000000001", "ITEM0000I7"));
    addRow(t.item, item("0000000004", "ITEM0000I8"));

    t.write(tmp.path());
    const QStringList expect = {
        "order 0000000001 A", "item 0000000001 ITEM0000I1", "item 0000000001 ITEM0000I3", "item 0000000001 ITEM0000I7",
        "order 0000000002 B", "item 0000000002 ITEM0000I2", "item 0000000002 ITEM0000I5",
        "order 0000000001 C", "item 0000000001 ITEM0000I1", "item 0000000001 ITEM0000I3", "item 0000000001 ITEM0000I7",
        "order 0000000003 D",
        "order 0000000004 E", "item 0000000004 ITEM0000I8",
    };
    QCOMPARE(summaryOf(tmp.path()), expect);
}

// Hundreds of orders, numbers repeated far apart, items scattered and some
// of no order: every order line is followed by exactly the items of its
// number in the item table's order, however the lookups are grouped.
void TstOrderFile::manyOrdersSharingNumbersGetAllTheirItems()
{
    QTemporaryDir tmp;
    Tables t;
    auto number = [](int n) { return QByteArray::number(n).rightJustified(10, '0').toStdString(); };
    std::vector<std::string> orderNumbers;
    for (int i = 0; i < 300; ++i) {
        Values v = exampleOrder();
        v["NRPEDIDO"] = number(i % 97);
        v["CDCLIENTE"] = "C" + std::to_string(i);
        orderNumbers.push_back(v["NRPEDIDO"]);
        addRow(t.pedido, v, kExampleDelivery);
    }
    std::vector<std::pair<std::string, std::string>> items; // (NRPEDIDO, NRITEMPED)
    for (int k = 0; k < 500; ++k) {
        Values v = exampleItem();
        v["NRPEDIDO"] = number((k * 7) % 120); // 97 to 119 belong to no order
        v["NRITEMPED"] = number(k);
        items.emplace_back(v["NRPEDIDO"], v["NRITEMPED"]);
        addRow(t.item, v);
    }

    t.write(tmp.path());
    QStringList expected;
    for (std::size_t i = 0; i < orderNumbers.size(); ++i) {
        expected << QString::fromStdString("order " + orderNumbers[i] + " C" + std::to_string(i));
        for (const auto &[nr, item] : items)
            if (nr == orderNumbers[i])
                expected << QString::fromStdString("item " + nr + " " + item);
    }
    const QStringList actual = summaryOf(tmp.path());
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual, expected);
}

// An order whose NRPEDIDO was never assigned is selected by empty text: it
// gets the items whose NRPEDIDO is empty, while an item without NRPEDIDO at
// all equals no order, not even that one.
void TstOrderFile::emptyAndMissingNumbersMatchAsTheFilterDoes()
{
    QTemporaryDir tmp;
    Tables t;
    Values noNumber = exampleOrder();
    noNumber.erase("NRPEDIDO");
    noNumber["CDCLIENTE"] = "A";
    Values emptyNumber = exampleOrder();
    emptyNumber["NRPEDIDO"] = "";
    emptyNumber["CDCLIENTE"] = "B";
    addRow(t.pedido, noNumber);
    addRow(t.pedido, emptyNumber);
    Values itemEmpty = exampleItem();
    itemEmpty["NRPEDIDO"] = "";
    itemEmpty["NRITEMPED"] = "ITEMEMPTY1";
    Values itemMissing = exampleItem();
    itemMissing.erase("NRPEDIDO");
    itemMissing["NRITEMPED"] = "ITEMNONE01";
    addRow(t.item, itemMissing);
    addRow(t.item, itemEmpty);

    t.write(tmp.path());
    const QList<QByteArray> lines = linesOf(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt"));
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith("1A "));
    QCOMPARE(lines[1], QByteArray("1ITEMEMPTY10000000789000000000002000000000000001590000000000000000"));
    QVERIFY(lines[2].startsWith("1B "));
    QCOMPARE(lines[3], lines[1]);
}

// A row still being appended is part of the table once the file is written,
// and a filter someone left on the item table hides none of its items;
// afterwards the item table is unfiltered.
void TstOrderFile::everyItemCountsWhateverTheItemTableWasLeftIn()
{
    QTemporaryDir tmp;
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    Values second = exampleItem();
    second["NRITEMPED"] = "0000000002";
    addRow(t.item, exampleItem());
    t.item.SetFilterEquals(t.item.FieldIndex("NRPEDIDO"), "0000000999");
    t.item.Append();
    for (const auto &[field, value] : second)
        t.item.SetString(t.item.FieldIndex(field), value);

    t.write(tmp.path());
    QByteArray secondLine = kExampleItemLine;
    secondLine.replace(11, 10, "0000000002");
    const QList<QByteArray> expect = {exampleOrderLine(), kExampleItemLine, secondLine};
    QCOMPARE(linesOf(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt")), expect);
    QVERIFY(!t.item.Filtered());
    QCOMPARE(t.item.RecordCount(), 2);
}

void TstOrderFile::noOrderLeavesNoFileAndAnExistingOneUntouched()
{
    QTemporaryDir tmp;
    Tables t;
    addRow(t.item, exampleItem()); // items without orders change nothing
    QCOMPARE(t.write(tmp.path()), std::string());
    QVERIFY(QDir(tmp.path()).isEmpty());

    const QString path = tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt";
    const QByteArray before = "earlier import\r\npartial";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QCOMPARE(t.write(tmp.path()), std::string());
    QCOMPARE(readAll(path), before);
}

void TstOrderFile::appendsOnTheSameDayOnly()
{
    QTemporaryDir tmp;
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    addRow(t.item, exampleItem());
    const QByteArray once = exampleOrderLine() + "\r\n" + kExampleItemLine + "\r\n";

    t.write(tmp.path());
    t.write(tmp.path()); // the same orders in another batch: written again
    QCOMPARE(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt"), once + once);

    t.write(tmp.path(), "VENDEDOR01", Date{2025, 12, 10});
    QCOMPARE(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_10122025.txt"), once);
    t.write(tmp.path(), "VENDEDOR02");
    QCOMPARE(readAll(tmp.path() + "/VENDEDOR02_PEDIDOS_09122025.txt"), once);
    // The name is taken whole: blanks and case kept.
    const std::string path = t.write(tmp.path(), " Vendedor 01 ", Date{2026, 1, 2});
    QCOMPARE(path, tmp.path().toStdString() + "/ Vendedor 01 _PEDIDOS_02012026.txt");
    QCOMPARE(readAll(tmp.path() + "/ Vendedor 01 _PEDIDOS_02012026.txt"), once);
    QCOMPARE(QDir(tmp.path()).entryList({"*.txt"}, QDir::Files).size(), 4);
}

void TstOrderFile::appendsAfterCompleteLinesOnly_data()
{
    QTest::addColumn<QByteArray>("before"); // what the day's file holds
    QTest::addColumn<QByteArray>("kept");   // what precedes the new lines afterwards
    QTest::newRow("complete lines") << QByteArray("earlier\r\n") << QByteArray("earlier\r\n");
    // An import cut off mid-line: the half line goes; its orders are still
    // in the Backup folder and come again whole.
    QTest::newRow("half a line") << QByteArray("earlier\r\n10000") << QByteArray("earlier\r\n");
    QTest::newRow("cut between CR and LF") << QByteArray("earlier\r\nsecond\r") << QByteArray("earlier\r\n");
    QTest::newRow("only half a first line") << QByteArray("1000000012") << QByteArray();
    QTest::newRow("half line longer than one read")
        << QByteArray("earlier\r\n") + QByteArray(200000, 'x') << QByteArray("earlier\r\n");
    // A line ended by another tool's LF alone is complete already.
    QTest::newRow("LF only") << QByteArray("earlier\n") << QByteArray("earlier\n");
}

void TstOrderFile::appendsAfterCompleteLinesOnly()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, kept);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    addRow(t.item, exampleItem());
    t.write(tmp.path());
    QCOMPARE(readAll(path), kept + exampleOrderLine() + "\r\n" + kExampleItemLine + "\r\n");
}

void TstOrderFile::eightBitBytesPassUnchanged()
{
    QTemporaryDir tmp;
    Tables t;
    Values order = exampleOrder();
    order["CDCLIENTE"] = "JO\xc3O";                 // ã in Windows-1252
    const QByteArray note = "ENTREGA AP\xd3S 14H \x80"; // Ó and the euro sign
    order["DSPEDCLI"] = note.toStdString();
    addRow(t.pedido, order, kExampleDelivery);
    Values item = exampleItem();
    item["CDPRODUTO"] = "CAF\xc9\xff";
    addRow(t.item, item);
    t.write(tmp.path());
    const QList<QByteArray> lines = linesOf(readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].mid(11, 21), QByteArray("JO\xc3O") + QByteArray(17, ' '));
    QCOMPARE(lines[0].mid(62, 200), note + QByteArray(200 - note.size(), ' '));
    QCOMPARE(lines[1].mid(21, 5), QByteArray("CAF\xc9\xff"));
}

// A note keyed with a line break on the handheld would split its order
// line and could forge a line of its own: every CR and LF inside a value is
// written as a blank, so each line keeps its width and the file its lines.
// The tables keep the bytes as read.
void TstOrderFile::lineBreaksInsideValuesBecomeBlanks()
{
    QTemporaryDir tmp;
    Tables t;
    Values order = exampleOrder();
    const std::string forged = "1FAKE000001" + std::string(60, ' ');
    order["DSPEDCLI"] = "ENTREGAR\r\n" + forged;
    order["DSPEDVEN"] = "A\nB\rC";
    order["CDCLIENTE"] = "45\n7";
    addRow(t.pedido, order, kExampleDelivery);
    Values item = exampleItem();
    item["CDPRODUTO"] = "00000\r0789";
    item["QTITEMPED"] = "2.\n00";
    addRow(t.item, item);

    t.write(tmp.path());
    const QByteArray file = readAll(tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt");
    QCOMPARE(file.count('\n'), 2);
    QCOMPARE(file.count('\r'), 2);
    const QList<QByteArray> lines = linesOf(file);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].size(), 474);
    QCOMPARE(lines[0].mid(11, 21), QByteArray("45 7") + QByteArray(17, ' '));
    const QByteArray note = QByteArray("ENTREGAR  ") + QByteArray::fromStdString(forged);
    QCOMPARE(lines[0].mid(62, 200), note + QByteArray(200 - note.size(), ' '));
    QCOMPARE(lines[0].mid(262, 200), QByteArray("A B C") + QByteArray(195, ' '));
    QCOMPARE(lines[1].size(), 76);
    QCOMPARE(lines[1].mid(21, 25), QByteArray("00000 0789") + "000000000002 00");

    t.pedido.First();
    QCOMPARE(t.pedido.AsString(t.pedido.FieldIndex("DSPEDCLI")), std::string_view(order["DSPEDCLI"]));
}

void TstOrderFile::refusedBeforeAnyFile_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<QString>("folder"); // below the temporary folder; "-" = no folder text
    QTest::addColumn<int>("closed");     // 0 none, 1 orders, 2 items
    QTest::addColumn<bool>("fileError"); // FileWriteError rather than OrderFileError
    QTest::newRow("empty name") << std::string() << QString() << 0 << false;
    QTest::newRow("dot") << std::string(".") << QString() << 0 << false;
    QTest::newRow("dot dot") << std::string("..") << QString() << 0 << false;
    QTest::newRow("slash") << std::string("../X") << QString() << 0 << false;
    QTest::newRow("backslash") << std::string("A\\B") << QString() << 0 << false;
    QTest::newRow("NUL") << std::string("A\0B", 3) << QString() << 0 << false;
    QTest::newRow("no folder text") << std::string("P") << QString("-") << 0 << false;
    QTest::newRow("orders not loaded") << std::string("P") << QString() << 1 << false;
    QTest::newRow("items not loaded") << std::string("P") << QString() << 2 << false;
    QTest::newRow("missing folder") << std::string("P") << QString("missing") << 0 << true;
}

void TstOrderFile::refusedBeforeAnyFile()
{
    QFETCH(std::string, name);
    QFETCH(QString, folder);
    QFETCH(int, closed);
    QFETCH(bool, fileError);
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir("imp"));
    Tables t;
    addRow(t.pedido, exampleOrder(), kExampleDelivery);
    addRow(t.item, exampleItem());
    if (closed == 1)
        t.pedido.Close();
    if (closed == 2)
        t.item.Close();
    const QString where = folder == "-" ? QString() : tmp.path() + "/imp" + (folder.isEmpty() ? "" : "/" + folder);
    try {
        t.write(where, name);
        QFAIL("no failure");
    } catch (const ped::OrderFileError &e) {
        QVERIFY2(!fileError, e.what());
    } catch (const ped::FileWriteError &e) {
        QVERIFY2(fileError, e.what());
        QVERIFY2(QByteArray(e.what()).contains("/imp/missing/P_PEDIDOS"), e.what());
    }
    QVERIFY(QDir(tmp.path() + "/imp").isEmpty());
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"imp"});
}

namespace {

// Makes write() fail with EFBIG once a file reaches `limit` bytes (with
// SIGXFSZ ignored the process is not killed), the way a full disk would
// fail a write part-way, and puts everything back afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_saved;
        r.rlim_cur = limit;
        m_ok = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// A write that fails part-way (a full disk) leaves none of the batch in the
// day's file once the failure is reported: the rest of the back office may
// read the file before the clerk imports again.
void TstOrderFile::failedWriteLeavesNoPartOfTheBatch()
{
    const std::string kFailingBatch(32, 'f');
    QTemporaryDir tmp;
    Tables t;
    // About 1.5 MB of lines: more than the writer gathers before its first write.
    for (int i = 0; i < 3000; ++i) {
        Values order = exampleOrder();
        order["NRPEDIDO"] = QByteArray::number(i).rightJustified(10, '0').toStdString();
        addRow(t.pedido, order, kExampleDelivery);
        Values item = exampleItem();
        item["NRPEDIDO"] = order["NRPEDIDO"];
        addRow(t.item, item);
    }
    // What a write without failure produces.
    const std::string fullPath = t.write(tmp.path(), "FULL");
    const QByteArray full = readAll(QString::fromStdString(fullPath));
    QCOMPARE(full.size(), 3000 * (476 + 78));

    const QString path = tmp.path() + "/VENDEDOR01_PEDIDOS_09122025.txt";
    const QByteArray earlier = "earlier import\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    // A limit in the middle of a line, past the first gathered block.
    const qint64 limit = earlier.size() + 1200000 + 123;
    {
        FileSizeLimit fsize{rlim_t(limit)};
        QVERIFY(fsize.ok());
        try {
            t.writeBatch(tmp.path(), kFailingBatch);
            QFAIL("the write did not fail");
        } catch (const ped::FileWriteError &e) {
            QVERIFY2(QByteArray(e.what()).contains(path.toUtf8()), e.what());
            // The system's words, in Portuguese whatever the locale, and what
            // to do about it.
            QVERIFY2(QByteArray(e.what()).contains("Arquivo muito grande"), e.what());
            QVERIFY2(QByteArray(e.what()).contains("Libere espaço"), e.what());
        }
    }
    QCOMPARE(readAll(path), earlier);
    // The journal says the batch was taken out again.
    const QByteArray journal = readAll(tmp.path() + "/VENDEDOR01_PEDIDOS.journal");
    QVERIFY2(journal.contains("\ncut " + QByteArray::fromStdString(kFailingBatch) + " "
                              + QByteArray::number(earlier.size()) + " VENDEDOR01_PEDIDOS_09122025.txt\n"),
             journal.constData());

    // The next import of the day writes the batch whole, once.
    t.writeBatch(tmp.path(), kFailingBatch);
    QCOMPARE(readAll(path), earlier + full);
}

QTEST_APPLESS_MAIN(TstOrderFile)
#include "tst_order_file.moc"
