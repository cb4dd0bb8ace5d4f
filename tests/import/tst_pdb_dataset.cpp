// The handheld database reader against real files: every kind of malformed
// file it must refuse, the builder's files read back value for value, the
// case-insensitive file name, blocks stored after the records, strict value
// reads and the largest database the handheld can hand over.
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_format.h"
#include "import/pdb_writer.h"
#include "import/read_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace ped;
namespace fs = std::filesystem;

// Needed so PdbRow can be a QTest data column in builder_refusesWhatTheLayoutCannotHold_data.
Q_DECLARE_METATYPE(ped::PdbRow)

namespace {

// The two layouts are built once and kept in function-local statics, so the returned reference
// stays valid for every data set built from it. Any name other than "PEDIDO" gets the item layout.
const std::vector<PDBFieldDef> &fieldsOf(const std::string &database)
{
    static const auto pedido = pedidoPdbFields();
    static const auto item = itemPedidoPdbFields();
    return database == "PEDIDO" ? pedido : item;
}

// An order whose first seven texts are one byte each, so DTENTPED lies at
// byte 14 of the record.
PdbRow pedidoRow(std::optional<Date> entrega, const std::string &fill = "a")
{
    // One value per PEDIDO field: every date field gets `entrega` (nullopt means no date), every
    // other field gets `fill`. With fill "a" each text takes two bytes with its NUL, so seven
    // texts end at 7 × 2 = 14.
    PdbRow row;
    for (const auto &f : pedidoPdbFields()) {
        if (f.type == PSFieldType::PSDate)
            row.emplace_back(entrega);
        else
            row.emplace_back(fill);
    }
    return row;
}

// Ten values in ITEMPEDIDO field order. The final NMPRODUTO text is 21 bytes long, the size the
// large-file test expects for ordinary records.
PdbRow itemRow(const std::string &nrpedido, const std::string &nritem, const std::string &qt = "1.000")
{
    return {"1", nrpedido, nritem, "0000000789", "ARV-01", qt, "15.90", "0.00", "CX",
            "BISCOITO MAIZENA 400G"};
}

// `count` items, numbered 1 up in NRPEDIDO and NRITEMPED alike.
std::vector<PdbRow> numberedItems(int count)
{
    std::vector<PdbRow> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(itemRow(std::to_string(i), std::to_string(i)));
    return rows;
}

// Three items, orders 123, 124 and 123. With no blocks set in `options`, the third record's
// NMPRODUTO NUL is the file's last byte, which the "text without NUL" row removes.
std::string itemFile(const PdbBuildOptions &options = {})
{
    return buildPdb("ITEMPEDIDO", itemPedidoPdbFields(),
                    {itemRow("123", "1"), itemRow("124", "1"), itemRow("123", "2")}, options);
}

// Big-endian, as the file stores it: 0xF05E is written as 0xF0 then 0x5E. The bytes are
// overwritten in place, so `at` and `at + 1` must already lie inside `b`.
void putU16(std::string &b, std::size_t at, std::uint16_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

void putU32(std::string &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// Record-list entries follow the header at kRecordEntrySize steps. The first four bytes of each
// entry are the record's offset in the file.
std::uint32_t recordOffset(const std::string &b, int index)
{
    return pdb::readU32(b, pdb::kHeaderSize + pdb::kRecordEntrySize * index);
}

void setRecordOffset(std::string &b, int index, std::uint32_t offset)
{
    putU32(b, pdb::kHeaderSize + pdb::kRecordEntrySize * index, offset);
}

void writeBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Walks the whole database the way the load does, reading every field as
// text and every date as a date-time too.
void readAll(TPDBDataSet &ds)
{
    // Some faults, such as a missing NUL or an impossible date, surface only when a record is
    // read. Walking every field is what makes them throw. Null dates are skipped because
    // AsDateTime refuses an empty field.
    ds.First();
    while (!ds.Eof()) {
        for (int i = 0; i < ds.FieldCount(); ++i) {
            (void)ds.AsString(i);
            if (ds.FieldDef(i).type == PSFieldType::PSDate && !ds.IsNull(i))
                (void)ds.AsDateTime(i);
        }
        ds.Next();
    }
}

// Built from data and size so NUL bytes inside `s` are kept, where building from a C string would
// stop at the first one.
QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

} // namespace

class TstPdbDataSet : public QObject {
    Q_OBJECT
private slots:
    void malformedFile_isRefusedWithFileRecordAndReason_data();
    void malformedFile_isRefusedWithFileRecordAndReason();
    void builtFile_readsBackEveryValue_data();
    void builtFile_readsBackEveryValue();
    void blockAfterRecords_endsTheLastRecord_data();
    void blockAfterRecords_endsTheLastRecord();
    void fillerBytes_areNotRequired();
    void dateAndPosition_refuseWhatTheyCannotGive();
    void emptyAndLargestDatabase_readCompletely();
    void readFile_takesTheWholeFileOrRefusesOneThatChanges_data();
    void readFile_takesTheWholeFileOrRefusesOneThatChanges();
    void tooLargeFile_isRefusedBeforeItIsRead();
    void recordsFarIntoALargeFile_readOrFailAsNearTheStart();
    void builder_refusesWhatTheLayoutCannotHold_data();
    void builder_refusesWhatTheLayoutCannotHold();
};

// `record` 0 means the file as a whole is refused, on Open. A positive value is the 1-based record
// at fault. `entry` chooses what the test puts at the file's name: "file", "none", "folder",
// "fifo", or "twins" (the same bytes under two spellings).
void TstPdbDataSet::malformedFile_isRefusedWithFileRecordAndReason_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("entry"); // what lies at the file's name
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("reason");

    const std::string good = itemFile();
    auto row = [](const char *name, const std::string &database, const std::string &bytes, int record,
                  const char *reason, const char *entry = "file") {
        QTest::newRow(name) << QString::fromStdString(database) << bytesOf(bytes) << entry << record
                            << QString::fromUtf8(reason);
    };

    row("file missing", "ITEMPEDIDO", "", 0, "arquivo não encontrado", "none");
    row("folder of that name", "ITEMPEDIDO", "", 0, "não é um arquivo comum", "folder");
    // A pipe would block a reader that opened it; it is refused unread.
    row("pipe of that name", "ITEMPEDIDO", "", 0, "não é um arquivo comum", "fifo");
    // Two databases of one name: neither is taken for the other.
    row("a second spelling beside it", "ITEMPEDIDO", good, 0,
        "mais de uma grafia (\"ITEMPEDIDO.pdb\", \"itempedido.PDB\")", "twins");
    row("empty file", "ITEMPEDIDO", "", 0, "arquivo vazio");
    // 77 bytes, one short of the 78-byte header.
    row("shorter than the header", "ITEMPEDIDO", good.substr(0, 77), 0, "77 bytes, menor que o cabeçalho de 78");
    {
        std::string b = good;
        // Setting attribute bit 0x0001 marks the file as a resource database, which the reader
        // refuses.
        putU16(b, pdb::kAttributesAt, 0x0001);
        row("resource database", "ITEMPEDIDO", b, 0, "banco de recursos");
    }
    {
        std::string b = good;
        // A count of 0xFFFF needs 65535 entries, far more than the bytes of this three-record file
        // hold.
        putU16(b, pdb::kRecordCountAt, 0xFFFF);
        row("record list past the end", "ITEMPEDIDO", b, 0, "a lista de 65535 registros não cabe");
    }
    {
        // The header and only two list entries, while the count still says 3.
        std::string b = good.substr(0, pdb::kHeaderSize + 2 * pdb::kRecordEntrySize);
        row("record list cut short", "ITEMPEDIDO", b, 0, "a lista de 3 registros não cabe");
    }
    {
        PdbBuildOptions o;
        o.type = "DATA";
        row("wrong type", "ITEMPEDIDO", itemFile(o), 0, "tipo \"DATA\" diferente do esperado \"DBCS\"");
    }
    {
        PdbBuildOptions o;
        o.creator = "psys";
        row("wrong creator", "ITEMPEDIDO", itemFile(o), 0, "criador \"psys\" diferente do esperado \"PALM\"");
    }
    {
        // Built under the name "PEDIDO" but opened as ITEMPEDIDO, so only the name differs from
        // what is expected.
        const std::string b = buildPdb("PEDIDO", itemPedidoPdbFields(), {itemRow("1", "1")});
        row("wrong name", "ITEMPEDIDO", b, 0, "nome do banco \"PEDIDO\" diferente do esperado \"ITEMPEDIDO\"");
    }
    {
        std::string b = good;
        // One byte past the end of the file.
        putU32(b, pdb::kAppInfoAt, std::uint32_t(b.size() + 1));
        row("app info past the end", "ITEMPEDIDO", b, 0, "informações do aplicativo começa fora do arquivo");
    }
    {
        std::string b = good;
        putU32(b, pdb::kSortInfoAt, std::uint32_t(b.size() + 1));
        row("sort info past the end", "ITEMPEDIDO", b, 0, "o bloco de ordenação começa fora do arquivo");
    }
    {
        std::string b = good;
        // Entry index 1 is record 2, which is the record the error must name.
        setRecordOffset(b, 1, std::uint32_t(b.size() + 10));
        row("offset past the end", "ITEMPEDIDO", b, 2, "começa fora do arquivo");
    }
    {
        std::string b = good;
        // Record 3 now starts one byte before record 2, so the offsets no longer rise.
        setRecordOffset(b, 2, recordOffset(b, 1) - 1);
        row("offsets decreasing", "ITEMPEDIDO", b, 3, "menor que o do registro anterior");
    }
    {
        std::string b = good;
        // Offset 40 lies inside the 78-byte header.
        setRecordOffset(b, 0, 40);
        row("offset inside the header", "ITEMPEDIDO", b, 1, "aponta para dentro do cabeçalho");
    }
    {
        std::string b = good;
        b.pop_back(); // the last text's NUL
        row("text without NUL", "ITEMPEDIDO", b, 3, "campo NMPRODUTO: texto sem o NUL final");
    }
    {
        // Seven one-byte texts, then one byte of the date.
        const auto all = pedidoPdbFields();
        // A single-record file whose record holds only the seven one-byte texts (14 bytes), plus
        // one appended byte. Read with the full PEDIDO layout, DTENTPED then finds one byte where
        // a date needs two.
        const std::vector<PDBFieldDef> head(all.begin(), all.begin() + 7);
        PdbRow r(7, PdbValue(std::string("a")));
        std::string b = buildPdb("PEDIDO", head, {r}) + std::string(1, '\x3F');
        row("date cut short", "PEDIDO", b, 1, "campo DTENTPED: data incompleta");
    }
    {
        std::string b = buildPdb("PEDIDO", pedidoPdbFields(), {pedidoRow(Date{2025, 12, 15})});
        // Overwrites DTENTPED at byte 14 of record 1 with zero, which gives month 0 and day 0.
        putU16(b, recordOffset(b, 0) + 14, 0x0000); // month 0, day 0
        row("date of month 0", "PEDIDO", b, 1, "campo DTENTPED: o valor 0x0000 não é uma data válida");
    }
    {
        std::string b = buildPdb("PEDIDO", pedidoPdbFields(),
                                 {pedidoRow(std::nullopt), pedidoRow(Date{2024, 2, 1})});
        // Dates pack as ((year − 1904) << 9) | (month << 5) | day. For 30 February 2024: 120 << 9
        // = 0xF000, 2 << 5 = 0x40, and day 30 = 0x1E, giving 0xF05E. Seven year bits give 1904 +
        // 127 = 2031 as the last year.
        putU16(b, recordOffset(b, 1) + 14, std::uint16_t(((2024 - 1904) << 9) | (2 << 5) | 30));
        row("30 February", "PEDIDO", b, 2, "campo DTENTPED: o valor 0xF05E não é uma data válida");
    }
}

void TstPdbDataSet::malformedFile_isRefusedWithFileRecordAndReason()
{
    QFETCH(QString, database);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, entry);
    QFETCH(int, record);
    QFETCH(QString, reason);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const std::string fileName = database.toStdString() + ".pdb";
    const fs::path path = fs::path(tmp.path().toStdString()) / fileName;
    // The "twins" case needs a file system that tells "ITEMPEDIDO.pdb" and "itempedido.PDB" apart,
    // so that both names can exist at once.
    if (entry == "file" || entry == "twins")
        writeBytes(path, bytes.toStdString());
    if (entry == "twins")
        writeBytes(path.parent_path() / "itempedido.PDB", bytes.toStdString());
    else if (entry == "folder")
        fs::create_directory(path);
    else if (entry == "fifo")
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);

    TPDBDataSet ds(fileName, database.toStdString(), fieldsOf(database.toStdString()));
    ds.Directory = tmp.path().toStdString();
    // File-level faults throw from Open(); record faults throw during readAll(). Reaching QFAIL
    // means neither threw.
    try {
        ds.Open();
        readAll(ds);
        QFAIL("a malformed file was read without error");
    } catch (const PDBError &e) {
        // The error carries the full path, the record number and the bare reason. what() joins
        // them as "<path>: ", then "registro N:" only when N > 0, then the reason. LastError()
        // keeps the same text. A file-level refusal also leaves the data set inactive.
        QCOMPARE(e.file(), path.string());
        QCOMPARE(e.record(), record);
        QVERIFY2(QString::fromStdString(e.reason()).contains(reason), e.what());
        const QString text = QString::fromStdString(e.what());
        QVERIFY2(text.startsWith(QString::fromStdString(path.string() + ": ")), e.what());
        QCOMPARE(text.contains(QStringLiteral("registro %1:").arg(record)), record > 0);
        QCOMPARE(ds.LastError(), std::string(e.what()));
        if (record == 0)
            QVERIFY(!ds.Active());
    }
}

void TstPdbDataSet::builtFile_readsBackEveryValue_data()
{
    QTest::addColumn<QString>("database");
    // `onDisk` is the name written, `opened` the name asked for; the third row differs only in
    // case.
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("opened");
    QTest::newRow("orders") << "PEDIDO" << "PEDIDO.pdb" << "PEDIDO.pdb";
    QTest::newRow("items") << "ITEMPEDIDO" << "ITEMPEDIDO.pdb" << "ITEMPEDIDO.pdb";
    // The screen opens the item database by this spelling; the copy lies
    // in the import folder as "ITEMPEDIDO.pdb".
    QTest::newRow("items, other case") << "ITEMPEDIDO" << "ITEMPEDIDO.pdb" << "ITEMPEDIDO.PDB";
}

void TstPdbDataSet::builtFile_readsBackEveryValue()
{
    QFETCH(QString, database);
    QFETCH(QString, onDisk);
    QFETCH(QString, opened);
    const std::string name = database.toStdString();
    const auto &fields = fieldsOf(name);

    // Windows-1252 bytes (ã, Ç, €, ÿ) and every byte from 0x80 up pass unchanged.
    std::string highBytes;
    // All 128 bytes from 0x80 to 0xFF, which must come back byte for byte.
    for (int c = 0x80; c <= 0xFF; ++c)
        highBytes += char(c);
    std::vector<PdbRow> rows;
    if (name == "PEDIDO") {
        PdbRow full = pedidoRow(Date{2025, 12, 15});
        full[1] = std::string("0000000123");
        full[5] = std::string("PADARIA S\xc3O JO\xc3O \x80 \xc7\xff");
        // 300 bytes in a field declared 200 wide are stored and read back whole.
        full[9] = std::string(300, 'D'); // DSPEDCLI is declared 200 wide
        rows.push_back(full);
        rows.push_back(pedidoRow(std::nullopt, "")); // every text empty, no date
        PdbRow leap = pedidoRow(Date{2024, 2, 29}, highBytes);
        rows.push_back(leap);
        rows.push_back(pedidoRow(Date{1904, 1, 1}, "x"));
        // 1904-01-01 and 2031-12-31 are the first and last dates the 7-bit year can hold;
        // 2024-02-29 checks a leap day.
        rows.push_back(pedidoRow(Date{2031, 12, 31}, "y"));
    } else {
        rows.push_back(itemRow("0000000123", "1", "123456789012")); // QTITEMPED declared 10 wide
        PdbRow accented = itemRow("0000000124", "1");
        accented[9] = std::string("P\xc3O DE FORMA \x80");
        rows.push_back(accented);
        // Every ITEMPEDIDO field is text, so a row of ten empty strings is a valid record.
        rows.push_back(PdbRow(fields.size(), PdbValue(std::string())));
        rows.push_back(PdbRow(fields.size(), PdbValue(highBytes)));
    }

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    writePdbFile(fs::path(tmp.path().toStdString()) / onDisk.toStdString(), buildPdb(name, fields, rows));

    TPDBDataSet ds(opened.toStdString(), name, fields);
    ds.Directory = tmp.path().toStdString();
    ds.Open();
    QVERIFY(ds.Active());
    QVERIFY(ds.LastError().empty());
    QCOMPARE(ds.RecordCount(), int(rows.size()));
    QCOMPARE(ds.FieldCount(), int(fields.size()));

    std::size_t r = 0;
    // RecNo() is 1-based while reading; once Next() passes the last record it reads 0.
    for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
        QVERIFY(r < rows.size());
        QCOMPARE(ds.RecNo(), int(r + 1));
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int i = int(f);
            QCOMPARE(ds.FieldDef(i).name, fields[f].name);
            if (const auto *text = std::get_if<std::string>(&rows[r][f])) {
                QVERIFY(!ds.IsNull(i));
                QCOMPARE(std::string(ds.AsString(i)), *text);
            } else {
                const auto &date = std::get<std::optional<Date>>(rows[r][f]);
                QCOMPARE(ds.IsNull(i), !date.has_value());
                QCOMPARE(std::string(ds.AsString(i)), date ? formatDate(*date, "dd/MM/yyyy") : std::string());
                if (date)
                    QVERIFY(ds.AsDateTime(i) == (DateTime{*date, 0, 0, 0}));
            }
        }
    }
    QCOMPARE(r, rows.size());
    QCOMPARE(ds.RecNo(), 0);

    // Opening again reads the file anew from its first record.
    ds.Open();
    QCOMPARE(ds.RecordCount(), int(rows.size()));
    QCOMPARE(std::string(ds.AsString(1)), std::get<std::string>(rows[0][1]));
    ds.Close();
    QVERIFY(!ds.Active());
    QVERIFY(ds.Eof());
}

void TstPdbDataSet::blockAfterRecords_endsTheLastRecord_data()
{
    QTest::addColumn<bool>("appInfo");
    QTest::addColumn<bool>("sortInfo");
    QTest::newRow("app info") << true << false;
    QTest::newRow("sort info") << false << true;
    QTest::newRow("both") << true << true;
}

// Blocks stored after the records mean the last record ends where the first block begins, not at
// the end of the file.
void TstPdbDataSet::blockAfterRecords_endsTheLastRecord()
{
    QFETCH(bool, appInfo);
    QFETCH(bool, sortInfo);
    // Each block starts with a NUL: a reader that ran the last record on to
    // the file's end would find the missing NUL there and accept the record.
    PdbBuildOptions o;
    if (appInfo)
        o.appInfo = std::string("\0APPINFO", 8);
    if (sortInfo)
        o.sortInfo = std::string("\0SORT", 5);
    const std::string good = itemFile(o);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path path = fs::path(tmp.path().toStdString()) / "ITEMPEDIDO.pdb";
    writePdbFile(path, good);
    TPDBDataSet ds("ITEMPEDIDO.pdb", "ITEMPEDIDO", itemPedidoPdbFields());
    ds.Directory = tmp.path().toStdString();
    ds.Open();
    QCOMPARE(ds.RecordCount(), 3);
    readAll(ds);
    // First() plus two Next() calls lands on record 3, whose field 9 is NMPRODUTO.
    ds.First();
    ds.Next();
    ds.Next();
    QCOMPARE(std::string(ds.AsString(9)), std::string("BISCOITO MAIZENA 400G"));

    // The last record loses its final NUL; the blocks move one byte down.
    std::string cut = good;
    // When both blocks are set, this takes the app info block as the first one after the records,
    // which this check relies on. The byte just before that block is record 3's final NUL.
    const std::uint32_t firstBlock = appInfo ? pdb::readU32(cut, pdb::kAppInfoAt)
                                             : pdb::readU32(cut, pdb::kSortInfoAt);
    QCOMPARE(cut[firstBlock - 1], '\0');
    cut.erase(firstBlock - 1, 1);
    // A zero offset means the block is absent, so only set offsets move down by the removed byte.
    for (std::size_t at : {pdb::kAppInfoAt, pdb::kSortInfoAt})
        if (pdb::readU32(cut, at) != 0)
            putU32(cut, at, pdb::readU32(cut, at) - 1);
    writePdbFile(path, cut);
    // Open() succeeds, because the fault lies inside record 3; it surfaces only once that record
    // is read.
    ds.Open();
    try {
        readAll(ds);
        QFAIL("the last record ran into the block after it");
    } catch (const PDBError &e) {
        QCOMPARE(e.record(), 3);
        QVERIFY2(QString::fromStdString(e.reason()).contains("NMPRODUTO: texto sem o NUL final"), e.what());
    }
}

void TstPdbDataSet::fillerBytes_areNotRequired()
{
    // Some tools write the first record right after the record list.
    const std::string withFiller = itemFile();
    std::string without = withFiller;
    // The list ends at header + 3 entries. The builder puts kFillerSize bytes there before record
    // 1; removing them and lowering every offset by the same amount must not change any value
    // read.
    const std::size_t listEnd = pdb::kHeaderSize + 3 * pdb::kRecordEntrySize;
    QCOMPARE(recordOffset(without, 0), std::uint32_t(listEnd + pdb::kFillerSize));
    without.erase(listEnd, pdb::kFillerSize);
    for (int i = 0; i < 3; ++i)
        setRecordOffset(without, i, recordOffset(without, i) - std::uint32_t(pdb::kFillerSize));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    std::vector<std::vector<std::string>> seen;
    for (const std::string &bytes : {withFiller, without}) {
        writePdbFile(fs::path(tmp.path().toStdString()) / "ITEMPEDIDO.pdb", bytes);
        TPDBDataSet ds("ITEMPEDIDO.pdb", "ITEMPEDIDO", itemPedidoPdbFields());
        ds.Directory = tmp.path().toStdString();
        ds.Open();
        std::vector<std::string> values;
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int i = 0; i < ds.FieldCount(); ++i)
                values.emplace_back(ds.AsString(i));
        seen.push_back(values);
    }
    // 3 records × 10 fields = 30 values. Value 1 is the first item's NRPEDIDO, "123".
    QCOMPARE(seen[0].size(), std::size_t(30));
    QCOMPARE(seen[0][1], std::string("123"));
    QVERIFY(seen[1] == seen[0]);
}

void TstPdbDataSet::dateAndPosition_refuseWhatTheyCannotGive()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Written as "pedido.PDB" and opened below as "PEDIDO.pdb", so the lookup must ignore case.
    writePdbFile(fs::path(tmp.path().toStdString()) / "pedido.PDB",
                 buildPdb("PEDIDO", pedidoPdbFields(),
                          {pedidoRow(Date{2025, 12, 5}, "7"), pedidoRow(std::nullopt, "8")}));
    TPDBDataSet ds("PEDIDO.pdb", "PEDIDO", pedidoPdbFields());
    ds.Directory = tmp.path().toStdString();

    // True only when the call throws a PDBError whose text contains `why`. A call that does not
    // throw counts as false.
    auto refuses = [](auto read, const char *why) {
        try {
            read();
        } catch (const PDBError &e) {
            return QString::fromStdString(e.what()).contains(QString::fromUtf8(why));
        }
        return false;
    };
    QVERIFY(refuses([&] { (void)ds.AsString(0); }, "não está aberto"));
    ds.Open();
    const int dt = 7; // DTENTPED
    QCOMPARE(std::string(ds.AsString(dt)), std::string("05/12/2025"));
    QVERIFY(refuses([&] { (void)ds.AsDateTime(0); }, "registro 1: campo IDTABELA: campo de texto não é uma data"));
    QCOMPARE(std::string(ds.AsString(0)), std::string("7"));
    // PEDIDO has 18 fields, at positions 0 to 17.
    QVERIFY(refuses([&] { (void)ds.AsString(18); }, "registro 1: não existe campo na posição 18"));
    QVERIFY(refuses([&] { (void)ds.AsString(-1); }, "não existe campo na posição -1"));
    QVERIFY(refuses([&] { (void)ds.FieldDef(18); }, "não existe campo na posição 18"));

    ds.Next();
    QVERIFY(ds.IsNull(dt));
    QCOMPARE(std::string(ds.AsString(dt)), std::string());
    QVERIFY(refuses([&] { (void)ds.AsDateTime(dt); }, "registro 2: campo DTENTPED: o campo está vazio"));
    // After the second and last record the data set is at its end, where any field read is
    // refused.
    ds.Next();
    QVERIFY(ds.Eof());
    QVERIFY(refuses([&] { (void)ds.AsString(0); }, "não há registro atual"));
    ds.Next(); // past the end stays at the end
    QVERIFY(ds.Eof());
    ds.Close();
    QVERIFY(refuses([&] { ds.First(); }, "não está aberto"));
}

void TstPdbDataSet::emptyAndLargestDatabase_readCompletely()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const fs::path path = fs::path(tmp.path().toStdString()) / "ITEMPEDIDO.pdb";
    TPDBDataSet ds("ITEMPEDIDO.PDB", "ITEMPEDIDO", itemPedidoPdbFields());
    ds.Directory = tmp.path().toStdString();

    // A database with no records gives Eof() right after First().
    writePdbFile(path, buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), {}));
    ds.Open();
    ds.First();
    QVERIFY(ds.Eof());
    QCOMPARE(ds.RecordCount(), 0);

    std::vector<PdbRow> rows;
    // kMaxRecords rows; RecordCount must read 65535, the largest count the record list holds.
    // NRPEDIDO i / 7 only varies the values, while NRITEMPED carries the running number checked
    // below.
    for (std::size_t i = 1; i <= pdb::kMaxRecords; ++i)
        rows.push_back(PdbRow{"1", std::to_string(i / 7), std::to_string(i), "", "", "", "", "", "", ""});
    writePdbFile(path, buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), rows));
    // The same data set is opened again without Close(); Open() loads the new file.
    ds.Open();
    QCOMPARE(ds.RecordCount(), 65535);
    int seen = 0;
    bool inOrder = true;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++seen;
        inOrder = inOrder && ds.AsString(2) == std::to_string(seen) && ds.AsString(9).empty();
    }
    QCOMPARE(seen, 65535);
    QVERIFY(inOrder);

    // One row past the limit makes the builder throw rather than write a count that cannot be
    // stored.
    rows.push_back(rows.back());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), rows));
}

// A record of over 64 KiB, or a malformed one, far into a large file reads
// or fails exactly as a record at the start would.
void TstPdbDataSet::recordsFarIntoALargeFile_readOrFailAsNearTheStart()
{
    QTemporaryDir tmp;
    const fs::path path = fs::path(tmp.path().toStdString()) / "ITEMPEDIDO.pdb";
    std::vector<PdbRow> rows = numberedItems(5000);
    // Row index 2999 is record 3000. Its NMPRODUTO of 70000 bytes makes that record larger than 64
    // KiB.
    std::get<std::string>(rows[2999][9]) = std::string(70000, 'N'); // a record of over 64 KiB
    std::string bytes = buildPdb("ITEMPEDIDO", itemPedidoPdbFields(), rows);
    writeBytes(path, bytes);

    TPDBDataSet ds("ITEMPEDIDO.pdb", "ITEMPEDIDO", itemPedidoPdbFields());
    ds.Directory = tmp.path().toStdString();
    ds.Open();
    int seen = 0;
    bool allRight = true;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++seen;
        allRight = allRight && ds.AsString(2) == std::to_string(seen) && ds.AsString(4) == "ARV-01"
            && ds.AsString(9).size() == (seen == 3000 ? 70000u : 21u);
    }
    QCOMPARE(seen, 5000);
    QVERIFY(allRight);
    ds.Close();

    // Record 4000 loses the NUL of its last text: it runs into record 4001.
    const std::size_t record4001 = pdb::readU32(bytes, pdb::kHeaderSize + pdb::kRecordEntrySize * 4000);
    QCOMPARE(bytes[record4001 - 1], '\0');
    bytes[record4001 - 1] = 'X';
    writeBytes(path, bytes);
    ds.Open();
    ds.First();
    // First() gives record 1, and 3998 Next() calls reach record 3999, which is still readable.
    for (int i = 1; i < 3999; ++i)
        ds.Next();
    QCOMPARE(ds.AsString(2), std::string_view("3999"));
    try {
        // The fault in record 4000 is thrown by the Next() that moves onto it, before any field is
        // asked for.
        ds.Next();
        QFAIL("a record without its last NUL was read");
    } catch (const PDBError &e) {
        QVERIFY2(std::string(e.what()).find("registro 4000") != std::string::npos, e.what());
        QVERIFY2(std::string(e.what()).find("NMPRODUTO: texto sem o NUL final") != std::string::npos, e.what());
    }
}

void TstPdbDataSet::readFile_takesTheWholeFileOrRefusesOneThatChanges_data()
{
    QTest::addColumn<qint64>("changedTo"); // the file's size once opened; -1 unchanged
    // 3 MiB + 123 bytes, so the file does not end on a MiB boundary. The rows cut it to 1 MiB + 5,
    // cut it to 0, or grow it by one byte.
    const qint64 size = 3 * 1024 * 1024 + 123;
    QTest::newRow("unchanged") << qint64(-1);
    QTest::newRow("cut short by another program") << qint64(1024 * 1024 + 5);
    QTest::newRow("cut to nothing") << qint64(0);
    QTest::newRow("grown by another program") << size + 1;
}

// The file is read whole, exactly as it is; one that another program cuts
// or lengthens between the opening and the end of the reading is refused,
// neither read past its end nor taken in part.
void TstPdbDataSet::readFile_takesTheWholeFileOrRefusesOneThatChanges()
{
    QFETCH(qint64, changedTo);
    QTemporaryDir tmp;
    const fs::path path = fs::path(tmp.path().toStdString()) / "big.bin";
    std::string content(3 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 4096);
    writeBytes(path, content);

    std::string error;
    // SIZE_MAX sets no size limit. The callback runs once the file is open and before the reading
    // ends; here it changes the file's size so the read sees a different size than at the start.
    const auto bytes = readFileBytes(path, error, SIZE_MAX, [&] {
        if (changedTo >= 0)
            fs::resize_file(path, std::uintmax_t(changedTo));
    });
    if (changedTo < 0) {
        QVERIFY2(bytes, error.c_str());
        QVERIFY(bytes->view() == content);
    } else {
        QVERIFY(!bytes);
        QVERIFY2(error.find("mudou de tamanho durante a leitura") != std::string::npos, error.c_str());
    }
}

// A file larger than any handheld database is refused before a byte of it
// is read, by the reader as by the import; the text says its size.
void TstPdbDataSet::tooLargeFile_isRefusedBeforeItIsRead()
{
    QTemporaryDir tmp;
    const fs::path path = fs::path(tmp.path().toStdString()) / "ITEMPEDIDO.pdb";
    writePdbFile(path, itemFile());
    // Past the limit by one byte, without writing 256 MiB: a sparse file.
    fs::resize_file(path, pdb::kMaxFileBytes + 1);

    std::string error;
    bool read = false;
    // The callback never runs, which shows the size check comes before any reading. The error must
    // state the file's size, kMaxFileBytes + 1 bytes.
    QVERIFY(!readFileBytes(path, error, pdb::kMaxFileBytes, [&] { read = true; }));
    QVERIFY(!read);
    QVERIFY2(error.find(std::to_string(pdb::kMaxFileBytes + 1) + " bytes") != std::string::npos, error.c_str());

    TPDBDataSet ds("ITEMPEDIDO.pdb", "ITEMPEDIDO", itemPedidoPdbFields());
    ds.Directory = tmp.path().toStdString();
    // Open() throws and also leaves the reason in LastError(), with the data set inactive.
    QVERIFY_THROWS_EXCEPTION(PDBError, ds.Open());
    QVERIFY2(ds.LastError().find("maior que o limite") != std::string::npos, ds.LastError().c_str());
    QVERIFY(!ds.Active());

    // A file of exactly the limit is read.
    writePdbFile(path, itemFile());
    const std::size_t size = fs::file_size(path);
    // The limit includes its own value: a limit equal to the size is read, and a limit one byte
    // smaller is refused.
    QVERIFY2(readFileBytes(path, error, size), error.c_str());
    QVERIFY(!readFileBytes(path, error, size - 1));

    // A missing file fails with a non-empty error text, using the default limit.
    QVERIFY(!readFileBytes(fs::path(tmp.path().toStdString()) / "missing.bin", error));
    QVERIFY(!error.empty());
}

void TstPdbDataSet::builder_refusesWhatTheLayoutCannotHold_data()
{
    QTest::addColumn<PdbRow>("row");
    QTest::addColumn<QString>("reason");
    // PEDIDO has 18 fields, so dropping the last value gives 17.
    PdbRow shortRow = pedidoRow(std::nullopt);
    shortRow.pop_back();
    QTest::newRow("too few values") << shortRow << "17 valores para 18 campos";
    PdbRow dateInText = pedidoRow(std::nullopt);
    dateInText[0] = std::optional<Date>(Date{2025, 1, 1});
    QTest::newRow("date in a text field") << dateInText << "campo IDTABELA: campo de texto recebeu uma data";
    PdbRow textInDate = pedidoRow(std::nullopt);
    textInDate[7] = std::string("15/12/2025");
    QTest::newRow("text in a date field") << textInDate << "campo DTENTPED: campo de data recebeu um texto";
    PdbRow nul = pedidoRow(std::nullopt);
    // A 5-byte text with a NUL at index 2, which the builder refuses because the file ends texts
    // with NUL.
    nul[2] = std::string("45\0" "67", 5);
    QTest::newRow("NUL inside a text") << nul << "campo CDCLIENTE: texto com byte NUL";
    QTest::newRow("date before 1904") << pedidoRow(Date{1903, 12, 31}) << "campo DTENTPED: o handheld só guarda datas de 1904 a 2031";
    QTest::newRow("date after 2031") << pedidoRow(Date{2032, 1, 1}) << "de 1904 a 2031";
    // 2025 is not a leap year, so 29 February does not exist.
    QTest::newRow("no such day") << pedidoRow(Date{2025, 2, 29}) << "data inexistente";
}

void TstPdbDataSet::builder_refusesWhatTheLayoutCannotHold()
{
    QFETCH(PdbRow, row);
    QFETCH(QString, reason);
    try {
        (void)buildPdb("PEDIDO", pedidoPdbFields(), {pedidoRow(std::nullopt), row});
        QFAIL("the builder wrote a row the layout cannot hold");
    } catch (const std::invalid_argument &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains(reason), e.what());
        QVERIFY2(text.startsWith("linha 2"), e.what()); // the second row is the bad one
    }
}

QTEST_GUILESS_MAIN(TstPdbDataSet)
#include "tst_pdb_dataset.moc"
