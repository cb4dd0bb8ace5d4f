// The import run against the faults a desktop meets, each followed by the
// clerk's next step (importing again): a disk that fills up part-way through
// the day's file, a history call the server refuses, one whose answer never
// reaches the desktop, the same HotSync imported twice, and a HotSync that
// lands in the Backup folder while an import runs. And against what an
// office adds: two handhelds imported at once, the screen's clean-ups after
// an import that was cut off, a damaged journal, two handhelds with the same
// databases, a HotSync renamed into place while the clean-up works.
// Whatever happened, every order reaches the day's file once and whole, and
// the history holds one row per import.
#include "fault_site.h"
#include "import_check.h"

#include <QSqlDatabase>
#include <QFile>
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
    void twoHandheldsAtOnce();
    void cutOffImportSurvivesTheCleanUps();
    void damagedJournal_data();
    void damagedJournal();
    void sameDatabasesFromTwoHandhelds();
    void hotSyncRenamedIntoPlaceDuringTheCleanUp();
    void historyOwedFromAnEarlierImport();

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

    // The server refuses (or takes again) every history entry.
    bool refuseHistory(bool refuse) const;

    QTemporaryDir m_scratch;
    Batch m_batch;
    Reference m_ref;
    Batch m_next;     // the HotSync after m_batch
    Reference m_both; // m_batch then m_next, after the earlier lines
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
    m_next = makeBatch(5001, 40, 2, "SEGUINTE");
    const QString whyBoth = referenceOf({&m_batch, &m_next}, earlier, m_both);
    QVERIFY2(whyBoth.isEmpty(), qPrintable(whyBoth));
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

bool TstImportFaults::refuseHistory(bool refuse) const
{
    QSqlQuery q(m_site->db().db());
    const bool done = q.exec(refuse ? QStringLiteral("CREATE TRIGGER recusa_historico BEFORE INSERT ON HISTORICO_PALM "
                                                     "BEGIN SELECT RAISE(ABORT, 'gravação recusada pelo teste'); END")
                                    : QStringLiteral("DROP TRIGGER recusa_historico"));
    if (!done)
        qWarning("%s", qPrintable(q.lastError().text()));
    return done;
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
    QTest::addColumn<bool>("roomForCopies");   // else the disk is full before the copies are made
    QTest::newRow("small file system") << true << true;
    QTest::newRow("file size limit") << false << true;
    QTest::newRow("no room for the copies") << true << false;
}

// The disk fills up with about half of the batch in the day's file (or
// before the copies are made): the run stops, says there is no space and
// where, and the day's file holds none of the batch once it has stopped;
// once there is room again, the next run writes each order exactly once.
void TstImportFaults::fullDiskPartWay()
{
    QFETCH(bool, smallFileSystem);
    QFETCH(bool, roomForCopies);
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
        disk = SmallDisk::mount(m_site->importFolder(),
                                roomForCopies ? copies + fileRoom + 64 * 1024 : m_ref.earlier.size() + copies / 2,
                                &why);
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
    // What is wrong, where, and what to do.
    const QString folder = QString::fromStdString(m_site->importFolder().string());
    QVERIFY2(outputOf(first).contains(smallFileSystem ? QStringLiteral("Não há espaço disponível no dispositivo")
                                                      : QStringLiteral("Arquivo muito grande")),
             qPrintable(first.describe()));
    QVERIFY2(outputOf(first).contains(QStringLiteral("Libere espaço no disco da pasta ") + folder),
             qPrintable(first.describe()));
    if (roomForCopies)
        QVERIFY2(outputOf(first).contains(dayFilePath()), qPrintable(first.describe()));
    // Nothing of the batch stays in the file for the back office to read.
    QCOMPARE(readBytes(m_site->dayFile(m_day)), m_ref.earlier);
    QVERIFY(m_site->backupHoldsBoth());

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
    QVERIFY(refuseHistory(true));
    const Run first = m_site->import();
    QVERIFY2(first.finished && first.exitCode == 1, qPrintable(first.describe()));
    // The clerk is told where the orders are (checked once the retry is
    // measured too).
    const bool namesDayFile = outputOf(first).contains(dayFilePath());
    QCOMPARE(m_site->historyCount(), 0);
    FileCheck after = dayFile();
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QVERIFY(m_site->backupHoldsBoth());

    QVERIFY(refuseHistory(false));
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
    const Batch &next = m_next;
    const Reference &both = m_both;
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

// Handheld 2's import starts while handheld 1's is held between its two
// copies (both share the import folder's copies): it waits a few seconds,
// then stops with nothing copied, and the first ends as if alone. Imported
// again, the second's orders go to its own file, once.
void TstImportFaults::twoHandheldsAtOnce()
{
    prepare();
    const Batch other = makeBatch(7001, 300, 2, "OUTRO");
    Reference otherRef;
    const QString why = referenceOf({&other}, QByteArray(), otherRef);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    m_site->hotSync(other, 1);

    const fs::path paused = m_scratch.filePath(QStringLiteral("a-paused")).toStdString();
    const fs::path go = m_scratch.filePath(QStringLiteral("a-go")).toStdString();
    Fault hold;
    hold.path = QStringLiteral("PED/Imp/ITEMPEDIDO.pdb");
    hold.run = pauseUntil(paused, go);
    const std::unique_ptr<QProcess> first = m_site->start(hold, 0);
    QVERIFY2(waitForFile(paused, 120), "the first import never reached its second copy");

    const Run second = m_site->import({}, {}, 1);
    writeBytes(go, "go");
    const Run firstDone = finishImport(*first);
    QVERIFY2(firstDone.finished && firstDone.exitCode == 0, qPrintable(firstDone.describe()));
    QVERIFY2(second.finished && second.exitCode == 1, qPrintable(second.describe()));
    QVERIFY2(outputOf(second).contains(QStringLiteral("Outra importação está em andamento")),
             qPrintable(second.describe()));
    QVERIFY(!fs::exists(m_site->dayFile(m_day, 1)));

    // The first import's clean-up cleared every HotSync user's Backup
    // folder, as it always does: the second salesperson syncs again.
    m_site->hotSync(other, 1);
    const Run again = m_site->import({}, {}, 1);
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.describe()));
    const FileCheck mine = dayFile();
    const FileCheck theirs = checkDayFile(otherRef, readBytes(m_site->dayFile(m_day, 1)));
    report(mine, m_site->historyCount());
    QVERIFY2(mine.exact(), qPrintable(describe(mine)));
    QVERIFY2(theirs.exact(), qPrintable(describe(theirs)));
    QCOMPARE(m_site->historyCount(), 2);
    QVERIFY(!m_site->backupHoldsAny(0) && !m_site->backupHoldsAny(1));
}

// An import killed after its lines reached the day's file but before it
// said so; then another handheld's import runs the screen's opening
// clean-up, and a new HotSync of the first handheld lands. The clean-up
// leaves the cut-off import's databases alone, and the next import finds
// its lines whole and keeps them: both HotSyncs end in the file, once.
void TstImportFaults::cutOffImportSurvivesTheCleanUps()
{
    const Batch &next = m_next;
    const Reference &both = m_both;
    prepare();

    Fault kill;
    kill.match = QStringLiteral("done "); // the journal's record that the lines are all there
    const Run first = m_site->import(kill);
    QVERIFY2(first.killed, qPrintable(first.describe()));

    const Run cleaning = m_site->import({}, {}, 1, {QStringLiteral("--clean-at-start")});
    QVERIFY2(cleaning.finished && cleaning.exitCode == 1, qPrintable(cleaning.describe()));
    QVERIFY2(m_site->backupHoldsBoth(), "the clean-up deleted the HotSync of an import cut off half-way");

    m_site->hotSync(next);
    const Run again = m_site->import();
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.describe()));
    const FileCheck after = dayFile(&both);
    report(after, m_site->historyCount());
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(m_site->historyCount(), 2);
    QVERIFY(!m_site->backupHoldsAny());
}

void TstImportFaults::damagedJournal_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said"); // in the refusal
    QTest::newRow("zeroed in place") << "zeros" << "danificado na linha 1";
    QTest::newRow("a sparse file of 64 GiB") << "sparse" << "68719476736 bytes";
}

// The journal of a handheld that imported already is damaged; the same
// HotSync comes again. The import refuses, naming the journal, and writes
// nothing; no clean-up deletes that handheld's databases meanwhile.
void TstImportFaults::damagedJournal()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    prepare();
    const Run first = m_site->import();
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.describe()));
    const QByteArray once = readBytes(m_site->dayFile(m_day));

    {
        QFile journal(QString::fromStdString(m_site->journal().string()));
        if (damage == "zeros") {
            const qint64 size = journal.size();
            QVERIFY(size > 0 && journal.open(QIODevice::ReadWrite));
            QCOMPARE(journal.write(QByteArray(size, '\0')), size);
        } else {
            QVERIFY(journal.open(QIODevice::ReadWrite));
            if (!journal.resize(qint64(64) << 30))
                QSKIP("this file system takes no sparse file of 64 GiB");
        }
    }
    m_site->hotSync(m_batch);
    const Run again = m_site->import();
    QVERIFY2(again.finished && again.exitCode == 1, qPrintable(again.describe()));
    QVERIFY2(outputOf(again).contains(said), qPrintable(again.describe()));
    QVERIFY2(outputOf(again).contains(QString::fromStdString(m_site->journal().string())),
             qPrintable(again.describe()));
    QCOMPARE(readBytes(m_site->dayFile(m_day)), once);
    QVERIFY(m_site->backupHoldsBoth());

    const Run cleaning = m_site->import({}, {}, 1, {QStringLiteral("--clean-at-start")});
    QVERIFY2(cleaning.finished, qPrintable(cleaning.describe()));
    QVERIFY2(m_site->backupHoldsBoth(), "a clean-up deleted the HotSync of a handheld whose journal is damaged");
    QCOMPARE(m_site->historyCount(), 1);
}

// Two handhelds hand over byte-identical databases (restored from one image,
// say): each import is its own history entry, and each file has the orders
// once.
void TstImportFaults::sameDatabasesFromTwoHandhelds()
{
    prepare();
    // Each HotSync right before its import: an import's clean-up clears
    // every HotSync user's Backup folder.
    for (std::size_t h : {std::size_t(0), std::size_t(1)}) {
        m_site->hotSync(m_batch, h);
        const Run r = m_site->import({}, {}, h);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.describe()));
    }
    Reference second = m_ref;
    second.earlier.clear();
    const FileCheck mine = dayFile();
    const FileCheck theirs = checkDayFile(second, readBytes(m_site->dayFile(m_day, 1)));
    QVERIFY2(mine.exact(), qPrintable(describe(mine)));
    QVERIFY2(theirs.exact(), qPrintable(describe(theirs)));
    QCOMPARE(m_site->historyCount(), 2);
    QSqlQuery codes(m_site->db().db());
    QVERIFY(codes.exec(QStringLiteral("SELECT CDPALM FROM HISTORICO_PALM ORDER BY CDPALM")));
    QStringList recorded;
    while (codes.next())
        recorded << codes.value(0).toString();
    QCOMPARE(recorded, (QStringList{QStringLiteral("001"), QStringLiteral("002")}));
}

// A HotSync renames its new databases into the Backup folder just after the
// clean-up looked at the copied ones and before it deletes them: the new
// ones stay, whole, and the next import writes them.
void TstImportFaults::hotSyncRenamedIntoPlaceDuringTheCleanUp()
{
    const Batch &next = m_next;
    const Reference &both = m_both;
    prepare();

    const fs::path arriving = m_scratch.filePath(QStringLiteral("renamed")).toStdString();
    writeBytes(arriving / "PEDIDO.pdb", QByteArray::fromStdString(next.orders));
    writeBytes(arriving / "ITEMPEDIDO.pdb", QByteArray::fromStdString(next.items));
    const auto quoted = [](const fs::path &p) { return QLatin1Char('\'') + QString::fromStdString(p.string()) + QLatin1Char('\''); };
    const fs::path backup = m_site->backup();
    Fault race;
    // The clean-up's first touch of the copied order database.
    race.path = QString::fromStdString((backup / "PEDIDO.pdb").string());
    race.run = QStringLiteral("cp %1 %2 && mv %2 %3 && cp %4 %5 && mv %5 %6")
                   .arg(quoted(arriving / "PEDIDO.pdb"), quoted(backup / "novo-pedido"), quoted(backup / "PEDIDO.pdb"),
                        quoted(arriving / "ITEMPEDIDO.pdb"), quoted(backup / "novo-item"),
                        quoted(backup / "ITEMPEDIDO.pdb"));
    const Run first = m_site->import(race);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.describe()));
    QCOMPARE(readBytes(backup / "PEDIDO.pdb"), QByteArray::fromStdString(next.orders));
    QCOMPARE(readBytes(backup / "ITEMPEDIDO.pdb"), QByteArray::fromStdString(next.items));

    const Run second = m_site->import();
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
    const FileCheck after = dayFile(&both);
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(m_site->historyCount(), 2);
    QVERIFY(!m_site->backupHoldsAny());
}

// The server cannot record an import's history: its orders reach the file,
// its history does not. Its Backup databases go (another screen opened), a
// new HotSync comes, and the server records again: that import records both
// entries, the owed one with its own time, once each.
void TstImportFaults::historyOwedFromAnEarlierImport()
{
    const Batch &next = m_next;
    const Reference &both = m_both;
    prepare();
    QVERIFY(refuseHistory(true));
    const Run first = m_site->import();
    QVERIFY2(first.finished && first.exitCode == 1, qPrintable(first.describe()));
    QVERIFY2(outputOf(first).contains(dayFilePath()), qPrintable(first.describe()));
    QVERIFY(refuseHistory(false));
    QCOMPARE(m_site->historyCount(), 0);

    const Run cleaning = m_site->import({}, {}, 1, {QStringLiteral("--clean-at-start")});
    QVERIFY2(cleaning.finished, qPrintable(cleaning.describe()));
    QVERIFY(!m_site->backupHoldsAny());
    m_site->hotSync(next);
    const Run again = m_site->import();
    QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.describe()));
    QVERIFY2(outputOf(again).contains(QStringLiteral("foi registrado agora")), qPrintable(again.describe()));
    const FileCheck after = dayFile(&both);
    QVERIFY2(after.exact(), qPrintable(describe(after)));
    QCOMPARE(m_site->historyCount(), 2);

    // Nothing is owed now: the same HotSync again calls nobody, and ends
    // even while the server would refuse.
    QVERIFY(refuseHistory(true));
    m_site->hotSync(next);
    const Run third = m_site->import();
    QVERIFY2(third.finished && third.exitCode == 0, qPrintable(third.describe()));
    QCOMPARE(m_site->historyCount(), 2);
}

QTEST_GUILESS_MAIN(TstImportFaults)
#include "tst_import_faults.moc"
