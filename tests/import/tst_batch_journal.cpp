// A batch reaches the day's file once and whole: its identity, the journal
// beside the order files, and what an import finds after another one was cut
// off at any point of its writing.
#include "import/batch_id.h"
#include "import/batch_journal.h"
#include "import/order_components.h"
#include "import/order_file.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using ped::Date;
using ped::TClientDataSet;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<ped::JournalRecord>)

namespace {

const Date kToday{2025, 12, 9};
const Date kTomorrow{2025, 12, 10};
const char *const kPattern = "dd/MM/yyyy";
const std::string kBatch(32, 'b');
const std::string kOtherBatch(32, 'a');

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A handheld's tables: `orders` orders of `itemsEach` items, numbered from
// `first`, so that two batches can be told apart in the file.
struct Tables {
    TClientDataSet pedido = ped::newCdsPedido();
    TClientDataSet item = ped::newCdsItemPedido();

    Tables(int orders, int itemsEach, int first = 1)
    {
        pedido.CreateDataSet();
        item.CreateDataSet();
        for (int o = first; o < first + orders; ++o) {
            const std::string number = QByteArray::number(o).rightJustified(10, '0').toStdString();
            pedido.Append();
            pedido.SetString(pedido.FieldIndex("IDTABELA"), "1");
            pedido.SetString(pedido.FieldIndex("NRPEDIDO"), number);
            pedido.SetString(pedido.FieldIndex("CDCLIENTE"), "4567");
            pedido.Post();
            for (int i = 1; i <= itemsEach; ++i) {
                item.Append();
                item.SetString(item.FieldIndex("IDTABELA"), "1");
                item.SetString(item.FieldIndex("NRPEDIDO"), number);
                item.SetString(item.FieldIndex("NRITEMPED"), QByteArray::number(i).rightJustified(10, '0').toStdString());
                item.SetString(item.FieldIndex("QTITEMPED"), "1.000");
                item.Post();
            }
        }
    }

    ped::OrderFileOutcome write(const QString &folder, const std::string &batch, Date today = kToday,
                                const std::string &name = "VENDEDOR01")
    {
        return ped::Gera_Arquivo_Pedidos(folder.toStdString(), name, today, kPattern, pedido, item, batch);
    }
};

// What `tables` write into an empty folder: the batch's lines alone.
QByteArray linesOf(Tables &tables)
{
    QTemporaryDir scratch;
    const auto outcome = tables.write(scratch.path(), std::string(32, '0'));
    return readAll(QString::fromStdString(outcome.orderFile));
}

QString dayFile(const QTemporaryDir &dir, const char *day = "09122025")
{
    return dir.path() + "/VENDEDOR01_PEDIDOS_" + day + ".txt";
}

QString journalOf(const QTemporaryDir &dir) { return dir.path() + "/VENDEDOR01_PEDIDOS.journal"; }

} // namespace

class TstBatchJournal : public QObject {
    Q_OBJECT
private slots:
    void batchIdentity_data();
    void batchIdentity();
    void readerHashesTheBytesItRead();
    void theSameBatchIsWrittenOnce();
    void journalRecordsEachStep();
    void cutOffImportIsFinishedOrCutBack_data();
    void cutOffImportIsFinishedOrCutBack();
    void recordCutOffByACrashIsNoRecord();
    void damagedJournalIsRefused_data();
    void damagedJournalIsRefused();
    void hugeJournalIsRefusedUnread_data();
    void hugeJournalIsRefusedUnread();
    void secondImportOfTheHandheldWaits();
    void namesWithAnyByteComeBack();
    void recordsComeBackAsWritten();
    void owedHistories_data();
    void owedHistories();
};

// The identity is the two files' bytes, in their order: not their names,
// and not how the bytes are split between them.
void TstBatchJournal::batchIdentity_data()
{
    QTest::addColumn<QByteArray>("orders");
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<bool>("same");

    QTest::newRow("same bytes") << QByteArray("orders") << QByteArray("items") << true;
    QTest::newRow("one byte changed") << QByteArray("orderS") << QByteArray("items") << false;
    QTest::newRow("files swapped") << QByteArray("items") << QByteArray("orders") << false;
    QTest::newRow("bytes moved across") << QByteArray("ordersi") << QByteArray("tems") << false;
    QTest::newRow("empty item file") << QByteArray("ordersitems") << QByteArray() << false;
}

void TstBatchJournal::batchIdentity()
{
    QFETCH(QByteArray, orders);
    QFETCH(QByteArray, items);
    QFETCH(bool, same);

    const std::string reference = ped::batchIdOf(ped::hashOf("orders"), ped::hashOf("items"));
    QCOMPARE(reference.size(), std::size_t(32));
    QVERIFY(reference.find_first_not_of("0123456789abcdef") == std::string::npos);
    const std::string other = ped::batchIdOf(ped::hashOf(std::string_view(orders.constData(), std::size_t(orders.size()))),
                                             ped::hashOf(std::string_view(items.constData(), std::size_t(items.size()))));
    QCOMPARE(other == reference, same);
}

// The reader hashes what it read: the databases' identity is the bytes on
// disk, kept after the reader closed, and a file read again gives it again
// while a changed one does not.
void TstBatchJournal::readerHashesTheBytesItRead()
{
    QTemporaryDir dir;
    const std::string bytes = ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), {});
    writeAll(dir.path() + "/PEDIDO.pdb", QByteArray::fromStdString(bytes));
    ped::TPDBDataSet database("PEDIDO.pdb", "PEDIDO", ped::pedidoPdbFields());
    database.Directory = dir.path().toStdString();
    database.Open();
    database.Close();
    QVERIFY(database.BytesHash() == ped::hashOf(bytes));
    QCOMPARE(database.BytesHash().size, std::uint64_t(bytes.size()));

    ped::PdbBuildOptions later;
    later.palmTime = 12345;
    writeAll(dir.path() + "/PEDIDO.pdb",
             QByteArray::fromStdString(ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), {}, later)));
    database.Open();
    QVERIFY(database.BytesHash() != ped::hashOf(bytes));
}

// Once written, a batch is never written again: not on the same day, not on
// a later one, not after the back office took the day's file away. Another
// batch still is.
void TstBatchJournal::theSameBatchIsWrittenOnce()
{
    QTemporaryDir dir;
    Tables tables(3, 2);
    const QByteArray lines = linesOf(tables);

    const auto first = tables.write(dir.path(), kBatch);
    QVERIFY(!first.alreadyWritten);
    QCOMPARE(first.orderFile, dayFile(dir).toStdString());
    QCOMPARE(first.orders, std::size_t(3));
    QCOMPARE(first.items, std::size_t(6));
    QCOMPARE(readAll(dayFile(dir)), lines);

    for (const Date day : {kToday, kTomorrow}) {
        const auto again = tables.write(dir.path(), kBatch, day);
        QVERIFY(again.alreadyWritten);
        QCOMPARE(again.orderFile, dayFile(dir).toStdString());
        QCOMPARE(again.orders, std::size_t(3));
        QCOMPARE(again.items, std::size_t(6));
    }
    QCOMPARE(readAll(dayFile(dir)), lines);
    QVERIFY(!QFile::exists(dayFile(dir, "10122025")));

    QVERIFY(QFile::remove(dayFile(dir)));
    QVERIFY(tables.write(dir.path(), kBatch).alreadyWritten);
    QVERIFY(!QFile::exists(dayFile(dir)));

    QVERIFY(!tables.write(dir.path(), kOtherBatch).alreadyWritten);
    QCOMPARE(readAll(dayFile(dir)), lines);
}

// The journal as docs/order-journal.md gives it: "begin" with where the
// batch starts and what its lines are (length, counts, hash), "done" with
// where it ends and how much it holds.
void TstBatchJournal::journalRecordsEachStep()
{
    QTemporaryDir dir;
    writeAll(dayFile(dir), "earlier\r\n");
    Tables tables(2, 1);
    const QByteArray lines = linesOf(tables);
    tables.write(dir.path(), kBatch);

    const ped::BatchShape shape = ped::shapeOf(lines.toStdString(), 2, 2);
    const QByteArray expected = "begin " + QByteArray::fromStdString(kBatch) + " 9 length="
                                + QByteArray::number(lines.size()) + " orders=2 items=2 xxh3="
                                + QByteArray::number(qulonglong(shape.hash), 16).rightJustified(16, '0')
                                + " VENDEDOR01_PEDIDOS_09122025.txt\n" + "done " + QByteArray::fromStdString(kBatch)
                                + " " + QByteArray::number(9 + lines.size()) + " 2 2 VENDEDOR01_PEDIDOS_09122025.txt\n";
    QCOMPARE(readAll(journalOf(dir)), expected);
}

// An import cut off while it wrote left its "begin" record, and of its lines
// none, some, half a line or all. The next import finds them all there and
// records the batch as written, or takes every one of them away before it
// writes; what came before stays. A journal of an older version kept no
// length in its "begin": its batch is always taken away and written again.
// Here the cut-off import wrote batch B after "earlier"; the next one brings
// B again.
void TstBatchJournal::cutOffImportIsFinishedOrCutBack_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("newerJournal");
    QTest::addColumn<bool>("completed"); // recorded done rather than cut

    for (const bool newer : {false, true}) {
        const char *journal = newer ? "" : ", older journal";
        QTest::addRow("no line written yet%s", journal) << "none" << newer << false;
        QTest::addRow("whole lines in part%s", journal) << "lines" << newer << false;
        QTest::addRow("half a line at the end%s", journal) << "half" << newer << false;
        QTest::addRow("every line, not yet recorded%s", journal) << "all" << newer << newer;
        QTest::addRow("every line but one byte changed%s", journal) << "changed" << newer << false;
        QTest::addRow("day's file taken away since%s", journal) << "gone" << newer << false;
    }
}

void TstBatchJournal::cutOffImportIsFinishedOrCutBack()
{
    QFETCH(QString, state);
    QFETCH(bool, newerJournal);
    QFETCH(bool, completed);

    QTemporaryDir dir;
    Tables tables(40, 3);
    const QByteArray lines = linesOf(tables);
    const QByteArray earlier = "earlier line\r\n";

    QByteArray left = earlier;
    if (state == "lines")
        left += lines.left(lines.indexOf("\r\n", lines.size() / 2) + 2);
    else if (state == "half")
        left += lines.left(lines.size() / 2);
    else if (state == "all")
        left += lines;
    else if (state == "changed")
        left += QByteArray(lines).replace(100, 1, "#");
    if (state != "gone")
        writeAll(dayFile(dir), left);
    ped::JournalRecord begun;
    begun.kind = ped::RecordKind::Begin;
    begun.batch = kBatch;
    begun.offset = earlier.size();
    begun.dayFile = "VENDEDOR01_PEDIDOS_09122025.txt";
    if (newerJournal)
        begun.shape = ped::shapeOf(lines.toStdString(), 40, 120);
    writeAll(journalOf(dir), QByteArray::fromStdString(ped::formatRecord(begun)));

    const auto outcome = tables.write(dir.path(), kBatch);
    QCOMPARE(outcome.alreadyWritten, completed);
    QCOMPARE(readAll(dayFile(dir)), (state == "gone" ? QByteArray() : earlier) + lines);
    // And written, it is not written again.
    QVERIFY(tables.write(dir.path(), kBatch).alreadyWritten);
    QCOMPARE(readAll(dayFile(dir)), (state == "gone" ? QByteArray() : earlier) + lines);
    const QByteArray journal = readAll(journalOf(dir));
    QCOMPARE(journal.contains("\ncut " + QByteArray::fromStdString(kBatch)), !completed);
    QVERIFY(journal.contains("\ndone " + QByteArray::fromStdString(kBatch) + " "
                             + QByteArray::number((state == "gone" ? 0 : earlier.size()) + lines.size()) + " 40 120 "));
}

// A crash while the "done" record was appended leaves it without its line
// end: it was never synced, so the batch counts as cut off; the next record
// starts a line of its own.
void TstBatchJournal::recordCutOffByACrashIsNoRecord()
{
    QTemporaryDir dir;
    Tables tables(5, 2);
    const QByteArray lines = linesOf(tables);
    writeAll(dayFile(dir), lines);
    const QByteArray begun = "begin " + QByteArray::fromStdString(kBatch) + " 0 VENDEDOR01_PEDIDOS_09122025.txt\n";
    writeAll(journalOf(dir), begun + "done " + QByteArray::fromStdString(kBatch) + " " + QByteArray::number(lines.size()));

    QVERIFY(!tables.write(dir.path(), kBatch).alreadyWritten);
    QCOMPARE(readAll(dayFile(dir)), lines);
    const QList<QByteArray> records = readAll(journalOf(dir)).split('\n');
    QCOMPARE(records.size(), 5); // begin, cut, begin, done, and nothing after the last line end
    QVERIFY(records[1].startsWith("cut "));
    QVERIFY(records[2].startsWith("begin "));
    QVERIFY(records[3].startsWith("done "));
    QVERIFY(records[4].isEmpty());
}

// A journal that cannot be trusted stops the write before anything is
// written or changed, naming the file and the place: only a last record cut
// off while it was appended (short, starting as a record does, no line end)
// counts as not there. Each row's journal follows one whole "done" record
// of batch B (so a journal taken for empty would write B a second time).
void TstBatchJournal::damagedJournalIsRefused_data()
{
    QTest::addColumn<QByteArray>("after");   // what follows the done record
    QTest::addColumn<QString>("place");      // in the refusal; empty: accepted
    const QByteArray zeros(300, '\0');

    QTest::newRow("a line that is no record") << QByteArray("xx garbage\n") << "linha 2";
    QTest::newRow("a record with a bad number") << QByteArray("cut " + QByteArray(32, 'b') + " 1x2 F.txt\n") << "linha 2";
    QTest::newRow("zeros in place of a record") << zeros + "\n" << "linha 2";
    QTest::newRow("zeros at the end, no line end") << zeros << "linha 2";
    QTest::newRow("an unterminated tail not shaped as a record") << QByteArray("hello") << "linha 2";
    QTest::newRow("an unterminated record longer than any") << "begin " + QByteArray(5000, 'a') << "linha 2";
    QTest::newRow("a torn record") << QByteArray("done bbbbbbbb") << "";
    QTest::newRow("a torn record kind") << QByteArray("rec") << "";
}

void TstBatchJournal::damagedJournalIsRefused()
{
    QFETCH(QByteArray, after);
    QFETCH(QString, place);

    QTemporaryDir dir;
    Tables tables(1, 1);
    tables.write(dir.path(), kBatch);
    const QByteArray file = readAll(dayFile(dir));
    writeAll(journalOf(dir), readAll(journalOf(dir)).mid(readAll(journalOf(dir)).indexOf("done ")) + after);
    const QByteArray journalBefore = readAll(journalOf(dir));
    try {
        QVERIFY(tables.write(dir.path(), kBatch).alreadyWritten);
        QVERIFY2(place.isEmpty(), "a damaged journal was taken as sound");
    } catch (const ped::JournalDamaged &e) {
        QVERIFY2(!place.isEmpty(), e.what());
        QVERIFY2(QByteArray(e.what()).contains(place.toUtf8()), e.what());
        QVERIFY2(QByteArray(e.what()).contains(journalOf(dir).toUtf8()), e.what());
        QCOMPARE(readAll(journalOf(dir)), journalBefore);
    }
    QCOMPARE(readAll(dayFile(dir)), file);
}

// A journal larger than years of imports make (a file grown out of all
// measure, a sparse file claiming gigabytes) is refused without being read.
void TstBatchJournal::hugeJournalIsRefusedUnread_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("just past the bound") << qint64(ped::kMaxJournalBytes + 1);
    QTest::newRow("256 MiB") << (qint64(256) << 20);
    QTest::newRow("64 GiB, sparse") << (qint64(64) << 30);
}

void TstBatchJournal::hugeJournalIsRefusedUnread()
{
    QFETCH(qint64, size);
    QTemporaryDir dir;
    {
        QFile journal(journalOf(dir));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        if (!journal.resize(size))
            QSKIP("this file system takes no sparse file of that size");
    }
    Tables tables(1, 1);
    try {
        tables.write(dir.path(), kBatch);
        QFAIL("written over a huge journal");
    } catch (const ped::JournalDamaged &e) {
        QVERIFY2(QByteArray(e.what()).contains(QByteArray::number(size) + " bytes"), e.what());
    }
    QVERIFY(!QFile::exists(dayFile(dir)));
    QCOMPARE(QFileInfo(journalOf(dir)).size(), size);
}

// Two imports of one handheld at once (two desktops on a shared folder)
// would interleave their records: the second is refused and writes nothing.
void TstBatchJournal::secondImportOfTheHandheldWaits()
{
    QTemporaryDir dir;
    Tables earlier(1, 1, 900);
    earlier.write(dir.path(), kOtherBatch);
    const QByteArray before = readAll(dayFile(dir));
    Tables tables(1, 1);
    {
        ped::BatchJournal held(journalOf(dir).toStdString());
        try {
            tables.write(dir.path(), kBatch);
            QFAIL("a second import wrote while the first held the journal");
        } catch (const ped::FileWriteError &e) {
            QVERIFY2(QByteArray(e.what()).contains("Outra importação"), e.what());
        }
        QCOMPARE(readAll(dayFile(dir)), before);
    }
    QVERIFY(!tables.write(dir.path(), kBatch).alreadyWritten);
    QVERIFY(readAll(dayFile(dir)).size() > before.size());
}

// A handheld's name is taken whole into the file's name, blanks, "%" and
// all: the journal gives it back as it was, so a cut and a "written" find
// the right file.
void TstBatchJournal::namesWithAnyByteComeBack()
{
    QTemporaryDir dir;
    Tables tables(2, 1);
    const std::string name = " Vend 100% \x01\xC9 ";
    const auto first = tables.write(dir.path(), kBatch, kToday, name);
    const auto again = tables.write(dir.path(), kBatch, kTomorrow, name);
    QVERIFY(again.alreadyWritten);
    QCOMPARE(again.orderFile, first.orderFile);
    QVERIFY(!readAll(QString::fromStdString(dir.path().toStdString() + "/" + name + "_PEDIDOS.journal"))
                 .contains('\x01'));
}

namespace {

ped::HistoryCall historyOf(const std::string &batch, const std::string &code = "001")
{
    ped::HistoryCall h;
    h.batch = batch;
    h.key = ped::historyKeyOf(batch, "01", code);
    h.branch = "01";
    h.palmCode = code;
    h.dateTime = {kToday, 10, 31, 5};
    h.message = "Importação de pedido(s) realizada com sucesso.";
    return h;
}

ped::JournalRecord record(ped::RecordKind kind, const std::string &batch)
{
    ped::JournalRecord r;
    r.kind = kind;
    r.batch = batch;
    if (kind == ped::RecordKind::Begin || kind == ped::RecordKind::Done || kind == ped::RecordKind::Cut)
        r.dayFile = "VENDEDOR01_PEDIDOS_09122025.txt";
    if (kind == ped::RecordKind::History)
        r.history = historyOf(batch);
    if (kind == ped::RecordKind::Recorded) {
        r.key = historyOf(batch).key;
        r.entry = 42;
    }
    return r;
}

} // namespace

// Every record reads back as it was written, whatever bytes its texts hold.
void TstBatchJournal::recordsComeBackAsWritten()
{
    std::vector<ped::JournalRecord> records;
    ped::JournalRecord begun = record(ped::RecordKind::Begin, kBatch);
    begun.offset = 12;
    begun.shape = ped::BatchShape{1108, 2, 3, 0x0123456789abcdefULL};
    records.push_back(begun);
    ped::JournalRecord done = record(ped::RecordKind::Done, kBatch);
    done.offset = 1120;
    done.orders = 2;
    done.items = 3;
    records.push_back(done);
    ped::JournalRecord odd = record(ped::RecordKind::History, kBatch);
    odd.history.branch = "0 1%";
    odd.history.palmCode = "";
    odd.history.message = "linha\nnova, 100% \xC3\xA9 ";
    records.push_back(odd);
    records.push_back(record(ped::RecordKind::Recorded, kBatch));
    records.push_back(record(ped::RecordKind::Cut, kOtherBatch));

    std::string text;
    for (const ped::JournalRecord &r : records)
        text += ped::formatRecord(r);
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(records.size()));
    const ped::JournalText back = ped::parseJournal(text, "diário");
    QCOMPARE(back.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        QVERIFY2(back.records[i] == records[i], ped::formatRecord(records[i]).c_str());
    QCOMPARE(back.validBytes, qint64(text.size()));
}

// Which history entries the server still owes an acknowledgement for: those
// of batches in a day's file whole (or with no order, never begun), not yet
// recorded, each once, oldest first.
void TstBatchJournal::owedHistories_data()
{
    using K = ped::RecordKind;
    QTest::addColumn<std::vector<ped::JournalRecord>>("records");
    QTest::addColumn<QStringList>("owed"); // batches, in order

    const std::string b = kBatch;
    const std::string a = kOtherBatch;
    QTest::newRow("written, not acknowledged")
        << std::vector{record(K::History, b), record(K::Begin, b), record(K::Done, b)} << QStringList{"b"};
    QTest::newRow("written and acknowledged")
        << std::vector{record(K::History, b), record(K::Begin, b), record(K::Done, b), record(K::Recorded, b)}
        << QStringList{};
    QTest::newRow("no order, never begun") << std::vector{record(K::History, b)} << QStringList{"b"};
    QTest::newRow("cut back, not written") << std::vector{record(K::History, b), record(K::Begin, b), record(K::Cut, b)}
                                           << QStringList{};
    QTest::newRow("unfinished") << std::vector{record(K::History, b), record(K::Begin, b)} << QStringList{};
    QTest::newRow("kept twice, owed once")
        << std::vector{record(K::History, b), record(K::Begin, b), record(K::Cut, b), record(K::History, b),
                       record(K::Begin, b), record(K::Done, b)}
        << QStringList{"b"};
    QTest::newRow("two batches, oldest first")
        << std::vector{record(K::History, a), record(K::History, b), record(K::Begin, b), record(K::Done, b)}
        << QStringList{"a", "b"};
    QTest::newRow("older journal, no history kept") << std::vector{record(K::Begin, b), record(K::Done, b)}
                                                    << QStringList{};
}

void TstBatchJournal::owedHistories()
{
    QFETCH(std::vector<ped::JournalRecord>, records);
    QFETCH(QStringList, owed);
    QStringList batches;
    for (const ped::HistoryCall &h : ped::owedHistories(records))
        batches << QString::fromStdString(h.batch.substr(0, 1));
    QCOMPARE(batches, owed);
}

QTEST_APPLESS_MAIN(TstBatchJournal)
#include "tst_batch_journal.moc"
