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
#include <QTemporaryDir>
#include <QTest>

#include <string>

using ped::Date;
using ped::TClientDataSet;

Q_DECLARE_METATYPE(std::string)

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
    void cutOffImportIsCutBackFirst_data();
    void cutOffImportIsCutBackFirst();
    void recordCutOffByACrashIsNoRecord();
    void damagedJournalStopsTheWrite();
    void secondImportOfTheHandheldWaits();
    void namesWithAnyByteComeBack();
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
// batch starts, "done" with where it ends and how much it holds.
void TstBatchJournal::journalRecordsEachStep()
{
    QTemporaryDir dir;
    writeAll(dayFile(dir), "earlier\r\n");
    Tables tables(2, 1);
    const qint64 size = linesOf(tables).size();
    tables.write(dir.path(), kBatch);

    const QByteArray expected = "begin " + QByteArray::fromStdString(kBatch) + " 9 VENDEDOR01_PEDIDOS_09122025.txt\n"
                                + "done " + QByteArray::fromStdString(kBatch) + " " + QByteArray::number(9 + size)
                                + " 2 2 VENDEDOR01_PEDIDOS_09122025.txt\n";
    QCOMPARE(readAll(journalOf(dir)), expected);
}

// An import cut off while it wrote left its "begin" record, and of its lines
// none, some, half a line or all. The next import takes them all away before
// it writes, whatever batch it brings, and leaves what came before. Here the
// cut-off import wrote batch B after "earlier"; the next one writes B again.
void TstBatchJournal::cutOffImportIsCutBackFirst_data()
{
    QTest::addColumn<QString>("state");

    QTest::newRow("no line written yet") << "none";
    QTest::newRow("whole lines in part") << "lines";
    QTest::newRow("half a line at the end") << "half";
    QTest::newRow("every line, not yet recorded") << "all";
    QTest::newRow("cut back, the cut not yet recorded") << "cut";
    QTest::newRow("day's file taken away since") << "gone";
}

void TstBatchJournal::cutOffImportIsCutBackFirst()
{
    QFETCH(QString, state);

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
    if (state != "gone")
        writeAll(dayFile(dir), left);
    writeAll(journalOf(dir), "begin " + QByteArray::fromStdString(kBatch) + " " + QByteArray::number(earlier.size())
                                 + " VENDEDOR01_PEDIDOS_09122025.txt\n");

    const auto outcome = tables.write(dir.path(), kBatch);
    QVERIFY(!outcome.alreadyWritten);
    QCOMPARE(readAll(dayFile(dir)), (state == "gone" ? QByteArray() : earlier) + lines);
    // And written, it is not written again.
    QVERIFY(tables.write(dir.path(), kBatch).alreadyWritten);
    QCOMPARE(readAll(dayFile(dir)), (state == "gone" ? QByteArray() : earlier) + lines);
    QVERIFY(readAll(journalOf(dir)).contains("\ncut " + QByteArray::fromStdString(kBatch)));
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

// A journal damaged before its last record cannot tell what the files hold:
// nothing is written, and the message says where.
void TstBatchJournal::damagedJournalStopsTheWrite()
{
    QTemporaryDir dir;
    writeAll(dayFile(dir), "earlier\r\n");
    writeAll(journalOf(dir), "begin " + QByteArray::fromStdString(kBatch)
                                 + " 0 VENDEDOR01_PEDIDOS_09122025.txt\nxx garbage\ndone "
                                 + QByteArray::fromStdString(kBatch) + " 9 1 1 VENDEDOR01_PEDIDOS_09122025.txt\n");
    const QByteArray journalBefore = readAll(journalOf(dir));
    Tables tables(1, 1);
    try {
        tables.write(dir.path(), kOtherBatch);
        QFAIL("written over a damaged journal");
    } catch (const ped::FileWriteError &e) {
        QVERIFY2(QByteArray(e.what()).contains("linha 2"), e.what());
    }
    QCOMPARE(readAll(dayFile(dir)), QByteArray("earlier\r\n"));
    QCOMPARE(readAll(journalOf(dir)), journalBefore);
}

// Two imports of one handheld at once (two desktops on a shared folder)
// would interleave their records: the second is refused and writes nothing.
void TstBatchJournal::secondImportOfTheHandheldWaits()
{
    QTemporaryDir dir;
    Tables tables(1, 1);
    {
        ped::BatchJournal held(journalOf(dir).toStdString());
        try {
            tables.write(dir.path(), kBatch);
            QFAIL("a second import wrote while the first held the journal");
        } catch (const ped::FileWriteError &e) {
            QVERIFY2(QByteArray(e.what()).contains("outra importação"), e.what());
        }
        QVERIFY(!QFile::exists(dayFile(dir)));
    }
    QVERIFY(!tables.write(dir.path(), kBatch).alreadyWritten);
    QVERIFY(QFile::exists(dayFile(dir)));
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

QTEST_APPLESS_MAIN(TstBatchJournal)
#include "tst_batch_journal.moc"
