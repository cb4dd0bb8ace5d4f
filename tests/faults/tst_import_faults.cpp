// The import run against the faults a desktop meets, each followed by the
// clerk's next step (importing again): a disk that fills up part-way through
// the day's file, a history call the server refuses, one whose answer never
// reaches the desktop, the same HotSync imported twice, and a HotSync that
// lands in the Backup folder while an import runs. Whatever happened, every
// order reaches the day's file once and whole, and the history holds one
// row per batch.
#include "fault_site.h"
#include "import_check.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace fault_test;

namespace {

constexpr int kOrders = 3000;
constexpr int kItemsPerOrder = 3;

// The import folder on a file system of its own, small enough to fill up;
// unmounted when dropped.
class SmallDisk {
public:
    // Empty when this machine does not let the test mount (not root, or a
    // container without the right).
    static std::unique_ptr<SmallDisk> mount(const fs::path &at, qint64 bytes, QString *why)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("mounting a tmpfs takes root");
            return nullptr;
        }
        QProcess p;
        p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"),
                                          QString::fromStdString(at.string())});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *why = QStringLiteral("mount refused: ") + QString::fromUtf8(p.readAllStandardError()).trimmed();
            return nullptr;
        }
        return std::unique_ptr<SmallDisk>(new SmallDisk(at));
    }
    ~SmallDisk() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), QString::fromStdString(m_at.string())}); }

    // More room, as when the clerk frees space.
    bool grow(qint64 bytes) const
    {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,size=%1").arg(bytes),
                                  QString::fromStdString(m_at.string())})
            == 0;
    }

private:
    explicit SmallDisk(fs::path at) : m_at(std::move(at)) {}
    fs::path m_at;
};

// Waits until the server has recorded `rows` history rows, at most about
// `seconds`; the rows there then.
int waitForHistory(ImportSite &site, int rows, int seconds)
{
    int seen = site.historyCount();
    for (int i = 0; i < seconds * 20 && seen < rows; ++i) {
        QThread::msleep(50);
        seen = site.historyCount();
    }
    return seen;
}

QString outputOf(const Run &r) { return QString::fromUtf8(r.out + r.err); }

QString describe(const FileCheck &c) { return c.notes.isEmpty() ? QStringLiteral("ok") : c.notes.join(QStringLiteral("; ")); }

// The figures of a case once the clerk imported again, for the log.
void report(const FileCheck &c, int history)
{
    qInfo("after the retry: %d orders missing, %d duplicated, %d partial, %d stray lines, earlier lines %s, "
          "%d history rows",
          c.missing, c.duplicated, c.partial, c.strayLines, c.earlierKept ? "kept" : "damaged", history);
}

} // namespace

class TstImportFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void fullDiskPartWay_data();
    void fullDiskPartWay();
    void historyRefused();
    void historyAnswerLost_data();
    void historyAnswerLost();
    void sameBatchTwice();
    void hotSyncDuringImport();

private:
    // The site with the earlier lines in the day's file and the batch in
    // the Backup folder.
    void prepare(int timeoutMs = 20000);
    // The day's file, checked against `ref` (the main batch when null).
    FileCheck dayFile(const Reference *ref = nullptr) const
    {
        return checkDayFile(ref ? *ref : m_ref, readBytes(m_site->dayFile(m_day)));
    }
    QString dayFilePath() const { return QString::fromStdString(m_site->dayFile(m_day).string()); }
    // The clerk's retry: it ends well, every order once and whole in the
    // day's file, one history row, the Backup folder cleared.
    void clerkImportsAgain();

    QTemporaryDir m_scratch;
    Batch m_batch;
    Reference m_ref;
    std::unique_ptr<ImportSite> m_site;
    QDate m_day;
};

void TstImportFaults::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_batch = makeBatch(1, kOrders, kItemsPerOrder, "LOTE");
    const QByteArray earlier = earlierLines(m_scratch.filePath(QStringLiteral("earlier")).toStdString());
    const QString why = referenceOf({&m_batch}, earlier, m_ref);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TstImportFaults::cleanup()
{
    m_site.reset();
}

void TstImportFaults::prepare(int timeoutMs)
{
    m_site = ImportSite::create(timeoutMs);
    QVERIFY(m_site);
    m_day = QDate::currentDate();
    writeBytes(m_site->dayFile(m_day), m_ref.earlier);
    m_site->hotSync(m_batch);
}

void TstImportFaults::clerkImportsAgain()
{
    const Run again = m_site->import();
    const FileCheck after = dayFile();
    report(after, m_site->historyCount());
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.describe()));
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(m_site->historyCount(), 1);
    QVERIFY(!m_site->backupHoldsAny());
}

void TstImportFaults::fullDiskPartWay_data()
{
    QTest::addColumn<bool>("smallFileSystem"); // else a file size limit on the run
    QTest::newRow("small file system") << true;
    QTest::newRow("file size limit") << false;
}

// The disk fills up with about half of the batch in the day's file: the run
// stops and says which file; once there is room again, the next run writes
// each order exactly once.
void TstImportFaults::fullDiskPartWay()
{
    QFETCH(bool, smallFileSystem);
    m_site = ImportSite::create();
    QVERIFY(m_site);
    m_day = QDate::currentDate();

    qint64 batchBytes = 0;
    for (const QByteArray &block : m_ref.blocks)
        batchBytes += block.size();
    const qint64 copies = qint64(m_batch.orders.size() + m_batch.items.size());
    // Room for the earlier lines and about half of the batch's.
    const qint64 fileRoom = m_ref.earlier.size() + batchBytes / 2;

    std::unique_ptr<SmallDisk> disk;
    std::function<void()> limit;
    if (smallFileSystem) {
        QString why;
        // The run's copies of the two databases live in the import folder too.
        disk = SmallDisk::mount(m_site->importFolder(), copies + fileRoom + 64 * 1024, &why);
        if (!disk)
            QSKIP(qPrintable(why));
    } else {
        // Every file the run writes is bounded, so the copies must fit.
        QVERIFY(qint64(m_batch.orders.size()) < fileRoom && qint64(m_batch.items.size()) < fileRoom);
        limit = [fileRoom] {
            const struct rlimit bound = {rlim_t(fileRoom), rlim_t(fileRoom)};
            ::setrlimit(RLIMIT_FSIZE, &bound);
            ::signal(SIGXFSZ, SIG_IGN);
        };
    }
    writeBytes(m_site->dayFile(m_day), m_ref.earlier);
    m_site->hotSync(m_batch);

    const Run first = m_site->import({}, limit);
    QVERIFY2(first.finished && first.exitCode == 1, qPrintable(first.describe()));
    QVERIFY2(outputOf(first).contains(dayFilePath()), qPrintable(first.describe()));
    // Whole lines only: a line cut by the full disk is gone.
    QVERIFY(readBytes(m_site->dayFile(m_day)).endsWith("\r\n"));
    FileCheck after = dayFile();
    QVERIFY2(after.earlierKept && !after.duplicated, qPrintable(describe(after)));
    QVERIFY2(after.missing > 0, "every order is in the file: the disk never filled up");
    QVERIFY(m_site->backupHoldsBoth());
    qInfo("disk full: %d of %d orders in the day's file", kOrders - after.missing, kOrders);

    // Room again.
    if (disk)
        QVERIFY(disk->grow(64 << 20));
    clerkImportsAgain();
}

// The server refuses to record the history entry after the day's file was
// written: the run stops and its message names the day's file; once the
// server takes it again, the retry writes nothing twice and records once.
void TstImportFaults::historyRefused()
{
    prepare();
    {
        QSqlQuery refuse(m_site->db().db());
        QVERIFY2(refuse.exec(QStringLiteral("CREATE TRIGGER recusa_historico BEFORE INSERT ON HISTORICO_PALM "
                                            "BEGIN SELECT RAISE(ABORT, 'gravação recusada pelo teste'); END")),
                 qPrintable(refuse.lastError().text()));
    }
    const Run first = m_site->import();
    QVERIFY2(first.finished && first.exitCode == 1, qPrintable(first.describe()));
    // The clerk is told where the orders are (checked once the retry is
    // measured too).
    const bool namesDayFile = outputOf(first).contains(dayFilePath());
    QCOMPARE(m_site->historyCount(), 0);
    FileCheck after = dayFile();
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QVERIFY(m_site->backupHoldsBoth());

    {
        QSqlQuery accept(m_site->db().db());
        QVERIFY(accept.exec(QStringLiteral("DROP TRIGGER recusa_historico")));
    }
    clerkImportsAgain();
    QVERIFY2(namesDayFile, qPrintable(QStringLiteral("the message does not name the day's file: ") + first.describe()));
}

void TstImportFaults::historyAnswerLost_data()
{
    QTest::addColumn<bool>("busyDatabase"); // else the desktop dies once its call went out
    QTest::newRow("desktop killed after sending the call") << false;
    QTest::newRow("answer later than the desktop waits") << true;
}

// The server records the history entry but the desktop never hears of it;
// the retry must not add a second row nor write the orders again.
void TstImportFaults::historyAnswerLost()
{
    QFETCH(bool, busyDatabase);
    prepare(busyDatabase ? 1500 : 20000);

    if (busyDatabase) {
        // The test holds the database's write lock while the desktop waits;
        // the server's own wait outlasts the desktop's bound.
        const QString name = QStringLiteral("holder");
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            holder.setDatabaseName(m_site->db().config().database.database);
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
            const Run first = m_site->import();
            QVERIFY2(first.finished && first.exitCode == 1, qPrintable(first.describe()));
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            holder.close();
        }
        QSqlDatabase::removeDatabase(name);
    } else {
        Fault fault;
        fault.match = QStringLiteral("GravaHistorico");
        fault.after = true;
        const Run first = m_site->import(fault);
        QVERIFY2(first.killed, qPrintable(first.describe()));
        // The call reached the server: it is recorded, the desktop never knew.
        QCOMPARE(waitForHistory(*m_site, 1, 20), 1);
    }
    // Whatever the server did with the call is final once it stopped.
    m_site->stopServer();
    const int recorded = m_site->historyCount();
    QVERIFY(recorded <= 1);
    QVERIFY(m_site->startServer());

    clerkImportsAgain();
}

// The same databases put back into the Backup folder after a completed
// import: the second run writes nothing, says the orders are already in the
// day's file, and still ends.
void TstImportFaults::sameBatchTwice()
{
    prepare();
    const Run first = m_site->import();
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.describe()));
    const QByteArray once = readBytes(m_site->dayFile(m_day));
    QVERIFY(dayFile().exact());

    m_site->hotSync(m_batch);
    const Run second = m_site->import();
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
    QVERIFY2(outputOf(second).contains(dayFilePath()), qPrintable(second.describe()));
    QVERIFY2(readBytes(m_site->dayFile(m_day)) == once, qPrintable(describe(dayFile())));
    QCOMPARE(m_site->historyCount(), 1);
    QVERIFY(!m_site->backupHoldsAny());
}

// A HotSync lands in the Backup folder while the import writes the day's
// file (after it copied the databases): the run completes, the new
// databases stay in the Backup folder, and the next import writes them.
void TstImportFaults::hotSyncDuringImport()
{
    const Batch next = makeBatch(5001, 40, 2, "SEGUINTE");
    Reference both;
    const QString why = referenceOf({&m_batch, &next}, m_ref.earlier, both);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    prepare();

    const fs::path arriving = m_scratch.filePath(QStringLiteral("arriving")).toStdString();
    writeBytes(arriving / "PEDIDO.pdb", QByteArray::fromStdString(next.orders));
    writeBytes(arriving / "ITEMPEDIDO.pdb", QByteArray::fromStdString(next.items));
    const QString quote = QStringLiteral("'");
    Fault hotSync;
    // The first bytes of an order line (the client's code filled with
    // blanks) go to the day's file alone, never to a database or a copy.
    hotSync.match = QStringLiteral("4567                 ");
    hotSync.run = QStringLiteral("cp %1 %2 && cp %3 %4")
                      .arg(quote + QString::fromStdString((arriving / "PEDIDO.pdb").string()) + quote,
                           quote + QString::fromStdString((m_site->backup() / "PEDIDO.pdb").string()) + quote,
                           quote + QString::fromStdString((arriving / "ITEMPEDIDO.pdb").string()) + quote,
                           quote + QString::fromStdString((m_site->backup() / "ITEMPEDIDO.pdb").string()) + quote);
    const Run first = m_site->import(hotSync);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.describe()));
    FileCheck after = dayFile();
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(readBytes(m_site->backup() / "PEDIDO.pdb"), QByteArray::fromStdString(next.orders));
    QCOMPARE(readBytes(m_site->backup() / "ITEMPEDIDO.pdb"), QByteArray::fromStdString(next.items));

    const Run second = m_site->import();
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
    after = dayFile(&both);
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(m_site->historyCount(), 2);
    QVERIFY(!m_site->backupHoldsAny());
}

QTEST_GUILESS_MAIN(TstImportFaults)
#include "tst_import_faults.moc"
