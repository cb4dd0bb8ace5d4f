// The in-memory table: what it keeps, how it cuts text, and the row filter
// the order file selects items with.
#include "import/client_dataset.h"

#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using ped::DateTime;
using ped::FieldDef;
using ped::FieldType;
using ped::TClientDataSet;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A table with a field of every kind it holds.
std::vector<FieldDef> mixedFields()
{
    return {
        {"NOME", FieldType::String, 5},
        {"CHAVE", FieldType::String, 10},
        {"DIA", FieldType::Date, 0},
        {"MOMENTO", FieldType::DateTime, 0},
    };
}

// A different moment for every row number.
DateTime momentOf(int r)
{
    return DateTime{{1904 + r % 127, 1 + r % 12, 1 + r % 28}, r % 24, r % 60, (r / 60) % 60};
}

void appendKeyed(TClientDataSet &t, std::string_view key, std::string_view name)
{
    t.Append();
    t.SetString(1, key);
    t.SetString(0, name);
    t.Post();
}

// The names of the rows the cursor visits from First to Eof.
std::vector<std::string> visit(TClientDataSet &t)
{
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.emplace_back(t.AsString(0));
    return out;
}

} // namespace

class TstClientDataSet : public QObject {
    Q_OBJECT
private slots:
    void textIsCutToWidth_data();
    void textIsCutToWidth();
    void valuesKeepTheirTypeAndUnassignedStayNull();
    void wrongUseIsRefused();
    void rowsKeepAppendOrderAndCloseDropsThem();
    void manyRowsSurviveBlockGrowth_data();
    void manyRowsSurviveBlockGrowth();
    void filterSelectsEqualRowsInAppendOrder_data();
    void filterSelectsEqualRowsInAppendOrder();
    void filterFollowsRowsAppendedLater();
    void sharedTextIsKeptWhileTheTableIsOpen();
};

void TstClientDataSet::textIsCutToWidth_data()
{
    QTest::addColumn<std::string>("stored");
    QTest::addColumn<std::string>("read");
    QTest::newRow("shorter") << std::string("abc") << std::string("abc");
    QTest::newRow("exact") << std::string("abcde") << std::string("abcde");
    QTest::newRow("longer") << std::string("abcdefgh") << std::string("abcde");
    QTest::newRow("empty") << std::string() << std::string();
    // Windows-1252 bytes count one each and pass unchanged; a NUL is a byte too.
    QTest::newRow("8-bit") << std::string("S\xc3O JO\xc3O") << std::string("S\xc3O J");
    QTest::newRow("embedded NUL") << std::string("a\0b\0cd", 6) << std::string("a\0b\0c", 5);
}

void TstClientDataSet::textIsCutToWidth()
{
    QFETCH(std::string, stored);
    QFETCH(std::string, read);
    TClientDataSet t("t", mixedFields());
    t.CreateDataSet();
    t.Append();
    t.SetString(0, stored);
    t.Post();
    t.First();
    QCOMPARE(std::string(t.AsString(0)), read);
    QVERIFY(!t.IsNull(0)); // empty text is a value, not null
}

void TstClientDataSet::valuesKeepTheirTypeAndUnassignedStayNull()
{
    TClientDataSet t("t", mixedFields());
    t.CreateDataSet();
    t.Append();
    t.SetDateTime(2, DateTime{{2025, 12, 15}, 13, 45, 7});
    t.SetDateTime(3, DateTime{{2025, 12, 15}, 13, 45, 7});
    t.Post();
    t.Append(); // a second row with nothing assigned
    t.Post();

    t.First();
    // A date field keeps the day only; a date-time field keeps the time too.
    QVERIFY(t.AsDateTime(2) == (DateTime{{2025, 12, 15}, 0, 0, 0}));
    QVERIFY(t.AsDateTime(3) == (DateTime{{2025, 12, 15}, 13, 45, 7}));
    QVERIFY(!t.IsNull(3));
    QVERIFY(t.IsNull(0));
    QVERIFY(t.IsNull(1));
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.AsDateTime(0)); // text field
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.AsString(3));   // date-time field

    t.Next();
    QVERIFY(!t.Eof());
    for (int i = 0; i < t.FieldCount(); ++i)
        QVERIFY2(t.IsNull(i), t.Field(i).name.c_str());
    QCOMPARE(t.AsString(0), std::string_view());
    QVERIFY(t.AsDateTime(3) == DateTime{});
    t.Next();
    QVERIFY(t.Eof());
}

void TstClientDataSet::wrongUseIsRefused()
{
    TClientDataSet t("t", mixedFields());
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.Append()); // closed
    t.CreateDataSet();
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetString(0, "x")); // no row appended
    t.Append();
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetString(2, "x"));            // date field
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetDateTime(0, DateTime{}));   // text field
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetString(4, "x"));            // no such position
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetString(-1, "x"));
    t.Post();
    t.First();
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.AsString(2));
    t.Next();
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.AsString(0)); // past the end
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.SetFilterEquals(3, "1")); // a filter on a date
    t.Close();
    QVERIFY_THROWS_EXCEPTION(ped::TableError, t.AsString(0));
    QVERIFY_THROWS_EXCEPTION(ped::TableError, TClientDataSet("bad", {{"X", FieldType::String, 0}}));
}

void TstClientDataSet::rowsKeepAppendOrderAndCloseDropsThem()
{
    TClientDataSet t("t", mixedFields());
    QVERIFY(!t.Active());
    QCOMPARE(t.RecordCount(), 0);
    t.CreateDataSet();
    QVERIFY(t.Active());
    QVERIFY(t.IsEmpty());
    for (const char *name : {"c", "a", "b", "a"})
        appendKeyed(t, "k", name);
    QCOMPARE(t.RecordCount(), 4);
    QCOMPARE(visit(t), (std::vector<std::string>{"c", "a", "b", "a"}));

    t.Close();
    QVERIFY(!t.Active());
    QCOMPARE(t.RecordCount(), 0);
    QVERIFY(t.Eof());
    t.CreateDataSet();
    QVERIFY(t.IsEmpty());
    appendKeyed(t, "k", "z");
    QCOMPARE(visit(t), std::vector<std::string>{"z"});
    QCOMPARE(t.FieldIndex("chave"), 1); // names as the component finds them
    QCOMPARE(t.FieldIndex("CHAVEX"), -1);
}

void TstClientDataSet::manyRowsSurviveBlockGrowth_data()
{
    QTest::addColumn<int>("reserve");
    QTest::newRow("growing") << 0;
    QTest::newRow("announced as large") << 20000;
    QTest::newRow("announced as small") << 10;
    QTest::newRow("announced as larger than it is") << 60000;
    QTest::newRow("announced beyond any handheld") << 50000000;
}

void TstClientDataSet::manyRowsSurviveBlockGrowth()
{
    QFETCH(int, reserve);
    // Enough rows and text for the table to grow many times, with or
    // without a count announced: values stored early must still read back
    // after many later ones, and unassigned fields stay null.
    std::vector<FieldDef> fields = {{"K", FieldType::String, 200}, {"N", FieldType::String, 10}};
    for (int i = 0; i < 58; ++i)
        fields.push_back({"F" + std::to_string(i), FieldType::DateTime, 0});
    TClientDataSet t("t", fields);
    t.CreateDataSet();
    if (reserve)
        t.Reserve(std::size_t(reserve));
    const int rows = 20000;
    for (int r = 0; r < rows; ++r) {
        t.Append();
        t.SetString(0, std::string(150, char('A' + r % 26)) + std::to_string(r));
        t.SetString(1, std::to_string(r));
        t.SetDateTime(2, momentOf(r));
        t.Post();
    }
    QCOMPARE(t.RecordCount(), rows);
    int r = 0;
    for (t.First(); !t.Eof(); t.Next(), ++r) {
        const std::string expect = std::string(150, char('A' + r % 26)) + std::to_string(r);
        if (t.AsString(0) != expect || t.AsString(1) != std::to_string(r) || !t.IsNull(59))
            QFAIL(qPrintable(QStringLiteral("row %1 changed").arg(r)));
        if (!(t.AsDateTime(2) == momentOf(r)))
            QFAIL(qPrintable(QStringLiteral("row %1 lost its moment").arg(r)));
    }
    QCOMPARE(r, rows);

    // Closed and filled again.
    t.Close();
    t.CreateDataSet();
    t.Reserve(std::size_t(reserve));
    appendKeyed(t, "k", "z");
    t.Close();
    QCOMPARE(t.RecordCount(), 0);
}

void TstClientDataSet::filterSelectsEqualRowsInAppendOrder_data()
{
    QTest::addColumn<std::string>("key");
    QTest::addColumn<std::vector<std::string>>("rows");
    // Rows, as (key, name): 10/a, 20/b, 10/c, "10 "/d, ""/e, 1/f, 10/g
    QTest::newRow("non-adjacent rows, file order") << std::string("10") << std::vector<std::string>{"a", "c", "g"};
    QTest::newRow("single") << std::string("20") << std::vector<std::string>{"b"};
    QTest::newRow("trailing blank is another key") << std::string("10 ") << std::vector<std::string>{"d"};
    QTest::newRow("prefix is no match") << std::string("1") << std::vector<std::string>{"f"};
    QTest::newRow("empty text") << std::string() << std::vector<std::string>{"e"};
    QTest::newRow("no match") << std::string("99") << std::vector<std::string>{};
}

void TstClientDataSet::filterSelectsEqualRowsInAppendOrder()
{
    QFETCH(std::string, key);
    QFETCH(std::vector<std::string>, rows);
    TClientDataSet t("t", mixedFields());
    t.CreateDataSet();
    appendKeyed(t, "10", "a");
    appendKeyed(t, "20", "b");
    appendKeyed(t, "10", "c");
    appendKeyed(t, "10 ", "d");
    appendKeyed(t, "", "e");
    appendKeyed(t, "1", "f");
    appendKeyed(t, "10", "g");
    t.Append(); // key never assigned: null matches no key, not even ""
    t.SetString(0, "h");
    t.Post();

    t.SetFilterEquals(1, key);
    QVERIFY(t.Filtered());
    QCOMPARE(t.RecordCount(), int(rows.size()));
    QCOMPARE(visit(t), rows);
    // A second selection replaces the first.
    t.SetFilterEquals(1, "20");
    QCOMPARE(visit(t), std::vector<std::string>{"b"});
    t.ClearFilter();
    QVERIFY(!t.Filtered());
    QCOMPARE(visit(t), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
}

void TstClientDataSet::filterFollowsRowsAppendedLater()
{
    TClientDataSet t("t", mixedFields());
    t.CreateDataSet();
    appendKeyed(t, "7", "a");
    t.SetFilterEquals(1, "7");
    QCOMPARE(visit(t), std::vector<std::string>{"a"});
    // Rows appended while the filter is on are all stored and selected.
    appendKeyed(t, "8", "b");
    appendKeyed(t, "7", "c");
    QCOMPARE(visit(t), (std::vector<std::string>{"a", "c"}));
    // The filter survives a reload of the table, as the component's does.
    t.Close();
    t.CreateDataSet();
    appendKeyed(t, "7", "x");
    appendKeyed(t, "9", "y");
    QVERIFY(t.Filtered());
    QCOMPARE(visit(t), std::vector<std::string>{"x"});
    t.ClearFilter();
    QCOMPARE(t.RecordCount(), 2);
}

void TstClientDataSet::sharedTextIsKeptWhileTheTableIsOpen()
{
    // Large shared bytes, with values near their start, far into them and
    // one that runs past their end.
    constexpr std::size_t kWindow = std::size_t(1) << 26;
    auto owner = std::make_shared<std::string>(kWindow + 4096, '.');
    std::string &bytes = *owner;
    bytes.replace(kWindow - 3, 9, "EDGEWORDS");
    bytes.replace(100, 12, "FIRST VALUES");
    bytes.replace(kWindow + 1000, 7, "LATER  ");
    // The shared part stops short of the string's end: a value running
    // past it is not inside the shared bytes.
    const std::string_view shared = std::string_view(bytes).substr(0, bytes.size() - 16);
    std::weak_ptr<std::string> watch = owner;

    TClientDataSet t("t", mixedFields());
    t.CreateDataSet();
    t.ShareText(owner, shared);
    std::string outside = "fora!";
    const std::string_view edge = std::string_view(bytes).substr(kWindow - 3, 9);
    const std::string_view straddling = std::string_view(bytes).substr(bytes.size() - 20, 10);
    const std::vector<std::pair<std::string_view, std::string_view>> rows = {
        {std::string_view(bytes).substr(100, 12), edge}, // cut to 5 and to 10 (9 given)
        {std::string_view(bytes).substr(kWindow + 1000, 7), outside},
        {straddling, std::string_view(bytes).substr(kWindow - 1, 3)},
    };
    for (const auto &[name, key] : rows) {
        t.Append();
        t.SetString(0, name);
        t.SetString(1, key);
        t.Post();
    }
    // Text from anywhere else was copied; changing its source changes
    // nothing in the table.
    outside.assign("XXXXX");
    bytes.replace(bytes.size() - 16, 4, "!!!!");
    owner.reset();
    QVERIFY(!watch.expired()); // the open table holds the shared bytes

    std::vector<std::pair<std::string, std::string>> read;
    for (t.First(); !t.Eof(); t.Next())
        read.emplace_back(t.AsString(0), t.AsString(1));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FIRST", "EDGEWORDS"},
        {"LATER", "fora!"},
        {".....", "GEW"}, // the straddling value as it was when stored
    };
    QCOMPARE(read, expected);

    t.SetFilterEquals(1, "EDGEWORDS");
    QCOMPARE(visit(t), std::vector<std::string>{"FIRST"});
    t.ClearFilter();
    t.Close();
    QVERIFY(watch.expired()); // a closed table holds nothing
}

QTEST_APPLESS_MAIN(TstClientDataSet)
#include "tst_client_dataset.moc"
