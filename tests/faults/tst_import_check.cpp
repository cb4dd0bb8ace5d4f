// The judge of the fault tests: what it finds in a day's file must be what
// the file holds, or a fault would pass as ok. Small files made by hand: an
// earlier import's two lines, then a batch of three orders of two items.
#include "import_check.h"

#include <QTest>

using namespace fault_test;

namespace {

// Each order line is "1", ten digits of n and 120 'P' (131 bytes), longer than kItemLineLength, so
// splitBatch and checkDayFile take it as an order line.
QByteArray orderLine(int n) { return "1" + QByteArray::number(n).rightJustified(10, '0') + QByteArray(120, 'P'); }
QByteArray itemLine(int n, int i)
{
    // "1", n and i, each number in ten digits, make 21 bytes that differ for every (n, i), so no
    // two items share a key in itemOf.
    const QByteArray start = "1" + QByteArray::number(n).rightJustified(10, '0') + QByteArray::number(i).rightJustified(10, '0');
    // Padding with '0' up to 76 bytes gives exactly kItemLineLength, the only length splitBatch
    // accepts for an item.
    return start + QByteArray(kItemLineLength - start.size(), '0');
}
QByteArray block(int n) { return orderLine(n) + "\r\n" + itemLine(n, 1) + "\r\n" + itemLine(n, 2) + "\r\n"; }

// Order 900 is not in the batch and has one item, so checkDayFile can only pass over it through
// the ref.earlier prefix.
const QByteArray kEarlier = orderLine(900) + "\r\n" + itemLine(900, 1) + "\r\n";
const QByteArray kBatch = block(1) + block(2) + block(3);

} // namespace

class TstImportCheck : public QObject {
    Q_OBJECT
private slots:
    void splitsTheBatch_data();
    void splitsTheBatch();
    void judgesTheDayFile_data();
    void judgesTheDayFile();
};

void TstImportCheck::splitsTheBatch_data()
{
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("three orders of two items") << kBatch << true;
    // Dropping the final CR LF leaves the last item without its line end.
    QTest::newRow("last line without CR LF") << kBatch.chopped(2) << false;
    QTest::newRow("item before any order") << (itemLine(1, 1) + "\r\n" + kBatch) << false;
    QTest::newRow("an order short") << (block(1) + block(2)) << false;
    // Cutting 78 bytes drops the last item and its CR LF, which leaves 5 items against the 6
    // expected.
    QTest::newRow("an item short") << kBatch.chopped(kItemLineLength + 2) << false;
    // Adding block(2) again gives a second equal order line, which splitBatch rejects before it
    // counts anything.
    QTest::newRow("the same order twice") << (kBatch + block(2)) << false;
}

void TstImportCheck::splitsTheBatch()
{
    QFETCH(QByteArray, batch);
    QFETCH(bool, accepted);
    Reference ref;
    const QString why = splitBatch(batch, 3, 2, ref);
    QVERIFY2(why.isEmpty() == accepted, qPrintable(why));
    if (accepted) {
        QCOMPARE(ref.blocks.size(), std::size_t(3));
        QCOMPARE(ref.blocks[1], block(2));
    }
}

void TstImportCheck::judgesTheDayFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("earlierKept");
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("duplicated");
    QTest::addColumn<int>("partial");
    QTest::addColumn<int>("stray");

    const QByteArray item22 = itemLine(2, 2) + "\r\n";
    QTest::newRow("exact") << (kEarlier + kBatch) << true << 0 << 0 << 0 << 0;
    QTest::newRow("one order twice") << (kEarlier + kBatch + block(2)) << true << 0 << 1 << 0 << 0;
    QTest::newRow("the batch twice") << (kEarlier + kBatch + kBatch) << true << 0 << 3 << 0 << 0;
    // Orders 1 and 2 are each seen twice whole and order 3 once, so duplicated is 2.
    QTest::newRow("a cut-off batch, then the whole") << (kEarlier + block(1) + block(2) + kBatch) << true << 0 << 2 << 0 << 0;
    // Order 2's block no longer matches, so it counts as broken. The skipping loop then eats its
    // remaining item, so no line is stray.
    QTest::newRow("an order without its last item")
        << (kEarlier + block(1) + QByteArray(block(2)).replace(item22, "") + block(3)) << true << 0 << 0 << 1 << 0;
    // Cutting 10 bytes removes the CR LF and 8 bytes of item 2 of order 3. Order 3 is then broken,
    // and the cut line has no CR LF, so it is stray and the scan stops.
    QTest::newRow("torn last line") << (kEarlier + block(1) + block(2) + block(3).chopped(10)) << true << 0 << 0 << 1 << 1;
    QTest::newRow("last line ending in LF alone")
        << (kEarlier + block(1) + block(2) + block(3).chopped(2) + "\n") << true << 0 << 0 << 1 << 1;
    // A bare LF joins two lines into one that is no line of the batch: the
    // order behind it is lost, and its items stand alone.
    QTest::newRow("a line ending in LF alone inside")
        << (kEarlier + block(1) + QByteArray(block(2)).replace(item22, itemLine(2, 2) + "\n") + block(3)) << true << 1
        << 0 << 1 << 3;
    QTest::newRow("an order missing") << (kEarlier + block(1) + block(3)) << true << 1 << 0 << 0 << 0;
    QTest::newRow("an unknown line between orders")
        << (kEarlier + block(1) + "lixo\r\n" + block(2) + block(3)) << true << 0 << 0 << 0 << 1;
    // The cut line runs into the first order's line, which is then gone.
    QTest::newRow("earlier lines cut") << (kEarlier.chopped(5) + kBatch) << false << 1 << 0 << 0 << 3;
    // The shared prefix is "10000000", 8 bytes, with no LF in it, so the scan restarts at byte 0
    // and finds every order whole.
    QTest::newRow("earlier lines gone") << kBatch << false << 0 << 0 << 0 << 0;
    // The scan loop never runs, so each of the 3 orders is missing, while nothing counts as stray.
    QTest::newRow("no file") << QByteArray() << false << 3 << 0 << 0 << 0;
}

void TstImportCheck::judgesTheDayFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, earlierKept);
    QFETCH(int, missing);
    QFETCH(int, duplicated);
    QFETCH(int, partial);
    QFETCH(int, stray);
    Reference ref;
    // splitBatch leaves ref.earlier untouched, so it can be set before the split.
    ref.earlier = kEarlier;
    QVERIFY(splitBatch(kBatch, 3, 2, ref).isEmpty());

    const FileCheck c = checkDayFile(ref, file);
    const QString notes = c.notes.join(QStringLiteral("; "));
    QVERIFY2(c.earlierKept == earlierKept, qPrintable(notes));
    QCOMPARE(c.missing, missing);
    QCOMPARE(c.duplicated, duplicated);
    QCOMPARE(c.partial, partial);
    QCOMPARE(c.strayLines, stray);
    // exact() must agree with the five figures of the row.
    QCOMPARE(c.exact(), earlierKept && !missing && !duplicated && !partial && !stray);
}

QTEST_APPLESS_MAIN(TstImportCheck)
#include "tst_import_check.moc"
