// The import killed at its file and socket calls, then run again as the
// clerk would: whatever point the first run died at, the second must end
// with exit 0 and leave the day's file holding the earlier lines untouched
// and every order of the batch exactly once and whole, one history row, and
// a Backup folder without the two databases. The second run is killed too
// (at its own calls), and a third must then end the same.
//
// The points come from a dry run of the same import through the fault
// library: every counted call, killed before it is made and right after it
// returned. CTest takes a fixed sample spread over the whole range, every
// call on the handheld's files weighted in; PED_FAULT_SWEEP=all takes every
// point (scripts/kill-sweep.sh). The summary line gives, over the points
// run, how many ended ok, lost (an order missing from the file and from the
// Backup folder, or earlier lines damaged), duplicated, partial (an order
// without all its items, a torn or stray line) and with more than one
// history row, and other (the run after the kill did not reach its end,
// left the databases in the Backup folder, or recorded no history).
#include "fault_site.h"
#include "import_check.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

using namespace fault_test;

namespace {

constexpr int kOrders = 3000;
constexpr int kItemsPerOrder = 3;

// One counted call of a dry run, as the trace names it.
struct Call {
    QString call;
    QString what;
    // A call on the handheld's files: the import folder, the Backup folder.
    bool onHandheldFiles() const { return what.contains(QLatin1String("/palm-root/")) || what.contains(QLatin1String("/palm-desktop/")); }
    bool onDayFile() const { return what.contains(QLatin1String("_PEDIDOS_")); }
};

std::vector<Call> readTrace(const QString &path)
{
    std::vector<Call> calls;
    const QByteArray text = readBytes(path.toStdString());
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3)
            continue;
        const long n = parts[0].toLong();
        if (n != long(calls.size()) + 1)
            qFatal("the trace skips from %zu to %ld", calls.size(), n);
        calls.push_back({QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])});
    }
    return calls;
}

// `count` numbers from `from`, evenly spread over the whole of it.
std::vector<long> spread(const std::vector<long> &from, std::size_t count)
{
    if (from.size() <= count)
        return from;
    std::vector<long> picked;
    for (std::size_t i = 0; i < count; ++i)
        picked.push_back(from[(2 * i + 1) * from.size() / (2 * count)]);
    return picked;
}

bool sweepAll() { return qEnvironmentVariable("PED_FAULT_SWEEP") == QLatin1String("all"); }

struct Tally {
    int points = 0, ok = 0, lost = 0, duplicated = 0, partial = 0, history = 0, other = 0, notReached = 0;
    QString line(const QString &what) const
    {
        return QStringLiteral("%1: %2 kill points; ok %3; lost %4; duplicated %5; partial %6; "
                              "history>1 %7; other %8 (not reached %9)")
            .arg(what)
            .arg(points)
            .arg(ok)
            .arg(lost)
            .arg(duplicated)
            .arg(partial)
            .arg(history)
            .arg(other)
            .arg(notReached);
    }
};

} // namespace

class TstKillSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedThenRunAgain_data();
    void killedThenRunAgain();
    void recoveryKilledToo_data();
    void recoveryKilledToo();
    void cleanupTestCase();

private:
    // The runs of one point, in a fresh site. Each fault kills one run;
    // after the last one a clean run follows. Returns what went wrong
    // (empty: ok) and counts it in `tally`.
    QString runPoint(const std::vector<Fault> &faults, Tally &tally, std::vector<Call> *secondRunCalls = nullptr);

    QTemporaryDir m_scratch;
    Batch m_batch;
    Reference m_ref;
    std::vector<Call> m_calls; // the dry run's counted calls
    Tally m_sweep;
    Tally m_recovery;
    bool m_reached = true; // every fault of the last point killed its run
};

void TstKillSweep::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_batch = makeBatch(1, kOrders, kItemsPerOrder, "LOTE");

    // The lines of an earlier import of the day, to lie in the day's file
    // before this batch.
    m_ref.earlier = earlierLines(m_scratch.filePath(QStringLiteral("earlier")).toStdString());
    QVERIFY(m_ref.earlier.size() > 1000);

    // The dry run: the clean import through the fault library, which only
    // counts. It gives the points and the batch's lines as they must land.
    auto site = ImportSite::create();
    QVERIFY(site);
    const QDate day = QDate::currentDate();
    writeBytes(site->dayFile(day), m_ref.earlier);
    site->hotSync(m_batch);
    Fault dry;
    dry.countFile = m_scratch.filePath(QStringLiteral("count"));
    dry.traceFile = m_scratch.filePath(QStringLiteral("trace"));
    const Run r = site->import(dry);
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.describe()));
    if (QDate::currentDate() != day)
        QSKIP("midnight fell during the dry run; run the test again");
    const QByteArray file = readBytes(site->dayFile(day));
    QVERIFY(file.startsWith(m_ref.earlier));
    const QString shape = splitBatch(file.mid(m_ref.earlier.size()), kOrders, kItemsPerOrder, m_ref);
    QVERIFY2(shape.isEmpty(), qPrintable(shape));
    QVERIFY(checkDayFile(m_ref, file).exact());
    QCOMPARE(site->historyCount(), 1);
    QVERIFY(!site->backupHoldsAny());

    m_calls = readTrace(dry.traceFile);
    const long counted = readBytes(dry.countFile.toStdString()).trimmed().toLong();
    QCOMPARE(long(m_calls.size()), counted);
    QVERIFY2(std::any_of(m_calls.begin(), m_calls.end(), [](const Call &c) { return c.onDayFile(); }),
             "the dry run counted no call on the day's file");
    qInfo("dry run: %ld counted calls, %ld on the handheld's files", counted,
          long(std::count_if(m_calls.begin(), m_calls.end(), [](const Call &c) { return c.onHandheldFiles(); })));
}

void TstKillSweep::killedThenRunAgain_data()
{
    QTest::addColumn<long>("at");
    QTest::addColumn<bool>("after");

    std::vector<long> points;
    if (sweepAll()) {
        for (long n = 1; n <= long(m_calls.size()); ++n)
            points.push_back(n);
    } else {
        // Every stretch of the run, and the handheld's files most: that is
        // where a kill can leave half of something behind.
        std::vector<long> onFiles, rest;
        for (long n = 1; n <= long(m_calls.size()); ++n)
            (m_calls[std::size_t(n - 1)].onHandheldFiles() ? onFiles : rest).push_back(n);
        std::set<long> chosen;
        for (long n : spread(onFiles, 18))
            chosen.insert(n);
        for (long n : spread(rest, 6))
            chosen.insert(n);
        points.assign(chosen.begin(), chosen.end());
    }
    for (const bool after : {false, true}) {
        for (const long n : points) {
            const Call &c = m_calls[std::size_t(n - 1)];
            const QString what = QString(c.what).replace(QRegularExpression(QStringLiteral("^.*/")), QString());
            QTest::addRow("%s #%ld %s %s", after ? "after" : "before", n, qPrintable(c.call), qPrintable(what))
                << n << after;
        }
    }
}

void TstKillSweep::killedThenRunAgain()
{
    QFETCH(long, at);
    QFETCH(bool, after);
    Fault fault;
    fault.at = at;
    fault.after = after;
    const QString wrong = runPoint({fault}, m_sweep);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    if (!m_reached)
        QSKIP("the run ended before this point: nothing was killed");
}

void TstKillSweep::recoveryKilledToo_data()
{
    QTest::addColumn<long>("at");
    QTest::addColumn<bool>("after");

    // First runs that die with part of the batch in the day's file, with
    // all of it there, and with the Backup folder half cleared.
    std::vector<long> points;
    std::vector<long> dayFile, handheld, backupCleared;
    for (long n = 1; n <= long(m_calls.size()); ++n) {
        const Call &c = m_calls[std::size_t(n - 1)];
        if (c.onDayFile())
            dayFile.push_back(n);
        if (c.onHandheldFiles())
            handheld.push_back(n);
        if (c.what.contains(QLatin1String("/palm-desktop/"))
            && (c.call == QLatin1String("remove") || c.call.startsWith(QLatin1String("unlink"))))
            backupCleared.push_back(n);
    }
    if (sweepAll()) {
        points = spread(handheld, 8);
    } else {
        if (!dayFile.empty())
            points = {dayFile[dayFile.size() / 2], dayFile.back()};
        if (!backupCleared.empty())
            points.push_back(backupCleared.front());
    }
    for (const long n : points)
        QTest::addRow("after #%ld %s", n, qPrintable(m_calls[std::size_t(n - 1)].call)) << n << true;
}

void TstKillSweep::recoveryKilledToo()
{
    QFETCH(long, at);
    QFETCH(bool, after);
    Fault first;
    first.at = at;
    first.after = after;

    // The second run's own calls, from a probe of the same state (its
    // outcome is the sweep's to judge).
    std::vector<Call> second;
    {
        Tally probe;
        (void)runPoint({first}, probe, &second);
    }
    QVERIFY(!second.empty());
    std::vector<long> onFiles;
    for (long n = 1; n <= long(second.size()); ++n)
        if (second[std::size_t(n - 1)].onHandheldFiles())
            onFiles.push_back(n);
    const std::vector<long> secondPoints = sweepAll() ? onFiles : spread(onFiles, 1);
    if (secondPoints.empty())
        QSKIP("the second run makes no call on the handheld's files: nothing to kill it at");

    QStringList wrong;
    for (const long m : secondPoints) {
        for (const bool secondAfter : {false, true}) {
            Fault again;
            again.at = m;
            again.after = secondAfter;
            const QString w = runPoint({first, again}, m_recovery);
            if (!w.isEmpty())
                wrong << QStringLiteral("second run killed %1 #%2 %3: %4")
                             .arg(secondAfter ? QStringLiteral("after") : QStringLiteral("before"))
                             .arg(m)
                             .arg(second[std::size_t(m - 1)].call, w);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TstKillSweep::cleanupTestCase()
{
    if (m_sweep.points)
        qInfo("%s", qPrintable(m_sweep.line(QStringLiteral("killed once, imported again"))));
    if (m_recovery.points)
        qInfo("%s", qPrintable(m_recovery.line(QStringLiteral("the recovery killed too"))));
}

QString TstKillSweep::runPoint(const std::vector<Fault> &faults, Tally &tally, std::vector<Call> *secondRunCalls)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto site = ImportSite::create();
        if (!site)
            return QStringLiteral("the server did not start");
        const QDate day = QDate::currentDate();
        writeBytes(site->dayFile(day), m_ref.earlier);
        site->hotSync(m_batch);

        // Each killed run keeps its trace: the call it died at is its last.
        QTemporaryDir traces;
        bool reached = true;
        QStringList hits;
        for (const Fault &fault : faults) {
            Fault traced = fault;
            traced.traceFile = traces.filePath(QStringLiteral("trace-%1").arg(hits.size()));
            const Run r = site->import(traced);
            const std::vector<Call> calls = readTrace(traced.traceFile);
            if (!r.killed || calls.empty()) {
                reached = false; // the point lay beyond this run's calls
                hits << QStringLiteral("not killed");
            } else {
                hits << QStringLiteral("killed %1 #%2 %3 %4")
                            .arg(fault.after ? QStringLiteral("after") : QStringLiteral("before"))
                            .arg(calls.size())
                            .arg(calls.back().call, calls.back().what);
            }
        }
        m_reached = reached;
        Fault clean;
        if (secondRunCalls)
            clean.traceFile = traces.filePath(QStringLiteral("clean"));
        const bool backupHadBoth = site->backupHoldsBoth();
        const Run last = site->import(clean);
        site->stopServer();
        if (QDate::currentDate() != day)
            continue; // midnight: the day's file changed under the runs
        if (secondRunCalls)
            *secondRunCalls = readTrace(clean.traceFile);

        const FileCheck file = checkDayFile(m_ref, readBytes(site->dayFile(day)));
        const int history = site->historyCount();
        const bool backupLeft = site->backupHoldsBoth();
        // A run that found no HotSync to import (the killed one had cleared
        // the Backup folder) rightly stops and asks for one.
        const bool ended = last.finished && (last.exitCode == 0 || (!backupHadBoth && last.exitCode == 1));

        QStringList wrong;
        ++tally.points;
        if (!reached)
            ++tally.notReached;
        if (!file.earlierKept || (file.missing && !backupLeft)) {
            ++tally.lost;
            wrong << QStringLiteral("lost");
        }
        if (file.duplicated) {
            ++tally.duplicated;
            wrong << QStringLiteral("duplicated");
        }
        if (file.partial || file.strayLines) {
            ++tally.partial;
            wrong << QStringLiteral("partial");
        }
        if (history > 1) {
            ++tally.history;
            wrong << QStringLiteral("history>1");
        }
        // A run that ended with 0 leaves neither database behind.
        const bool leftOver = last.exitCode == 0 ? site->backupHoldsAny() : backupLeft;
        if (!ended || leftOver || history == 0 || (file.missing && backupLeft)) {
            ++tally.other;
            wrong << QStringLiteral("other");
        }
        if (wrong.isEmpty()) {
            ++tally.ok;
            return {};
        }
        return QStringLiteral("%1 (%2): %3; %4 history rows; Backup folder %5; last run: %6")
            .arg(wrong.join(QLatin1Char('/')), hits.join(QStringLiteral(", ")), file.notes.join(QStringLiteral("; ")))
            .arg(history)
            .arg(backupLeft ? QStringLiteral("still holding the databases") : QStringLiteral("cleared"))
            .arg(last.describe());
    }
    return QStringLiteral("midnight fell twice during the point");
}

QTEST_GUILESS_MAIN(TstKillSweep)
#include "tst_kill_sweep.moc"
