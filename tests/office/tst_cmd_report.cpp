// `ped06300 report`, run as a cron job or a monitoring check runs it, over
// the demo environment that `ped06300 demo` makes: its output and its exit
// code, 0 with nothing owed, 1 with something owed, 2 for bad arguments.
#include "../support/cli_run.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Prefixes "report" to the given arguments and runs the program whose path the build passes in
// PED06300_PATH, so each case lists only the report's own options.
cli_test::Run report(const QStringList &args)
{
    return cli_test::run(QStringLiteral(PED06300_PATH), QStringList{"report"} + args);
}

} // namespace

class TstCmdReport : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before each test function and before each data row, so every case starts from
    // a freshly made demo environment and a journal one row writes is gone in the next.
    void init()
    {
        // A new temporary folder each time; `demo` fills it, and a failing demo stops the case
        // with the demo's own error output as the message.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const cli_test::Run demo = cli_test::run(QStringLiteral(PED06300_PATH), {"demo", m_dir->path()});
        QVERIFY2(demo.exitCode == 0, demo.err.constData());
    }
    // Destroying the QTemporaryDir deletes the folder and everything the case wrote in it.
    void cleanup() { m_dir.reset(); }

    void accountOfTheDemo();
    void owedHistoryExitsOne_data();
    void owedHistoryExitsOne();
    void badArgumentsExitTwo_data();
    void badArgumentsExitTwo();

private:
    // The configuration folder that `demo` writes, given to the report with --config.
    QString config() const { return m_dir->filePath(QStringLiteral("config")); }
    // The import folder the demo configures; the report names it on its first line, and the
    // journals lie in it.
    QString imports() const { return m_dir->filePath(QStringLiteral("palm/PED/Imp")); }
    // Replaces VENDEDOR02's journal: WriteOnly truncates whatever the demo left there, so the
    // case's text is the whole journal.
    void writeJournal(const QByteArray &text) const
    {
        QFile journal(imports() + QStringLiteral("/VENDEDOR02_PEDIDOS.journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(text);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Straight after `demo`: two HotSyncs wait, nothing was imported, nothing
// is owed.
void TstCmdReport::accountOfTheDemo()
{
    // No --day, so the account is for today.
    const cli_test::Run r = report({"--config", config()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QByteArray());
    // QStringList::value returns an empty string past the end, so output that is too short fails a
    // comparison instead of crashing.
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Conta do dia %1, pasta de importação %2.")
                                 .arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), imports()));
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("palm        situação")), qPrintable(lines.value(2)));
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("VENDEDOR01  HotSync à espera"))
                 && lines.value(3).contains(QStringLiteral("Ainda não importado")),
             qPrintable(lines.value(3)));
    QVERIFY2(lines.value(4).startsWith(QLatin1String("VENDEDOR02  nada no dia")), qPrintable(lines.value(4)));
    QVERIFY2(lines.value(5).startsWith(QStringLiteral("VENDEDOR03  HotSync à espera")), qPrintable(lines.value(5)));
    QCOMPARE(lines.value(7), QStringLiteral("No dia: 0 importações, 0 pedidos e 0 itens; 2 HotSyncs à espera. "
                                            "Nada pendente."));
}

// A journal that owes something, on the day asked or another: exit 1, and
// the row that says why.
void TstCmdReport::owedHistoryExitsOne_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<QStringList>("extra"); // more arguments
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("row");       // a line of the output that must be there

    // One 32-character batch identity that every record of the journal shares, which is what ties
    // history, begin, done and recorded together.
    const QByteArray batch(32, '9');
    // History, begin and done but no `recorded` line: the orders are written and the history entry
    // is still owed.
    const QByteArray written = "history " + batch + " k9 01 002 2025-12-15T09:12:03 Importação\n"
                               "begin " + batch + " 0 VENDEDOR02_PEDIDOS_15122025.txt\n"
                               "done " + batch + " 90 1 2 VENDEDOR02_PEDIDOS_15122025.txt\n";
    // Adding `recorded` with entry 41 puts 41 in the history column and clears the debt, so exit
    // 0. Each expected row ends in CR because CSV lines end in CR LF and the output is split on LF
    // only.
    QTest::newRow("recorded") << written + "recorded " + batch + " k9 41\n" << QStringList{"--day", "15/12/2025"} << 0
                              << "VENDEDOR02,gravado,15/12/2025 09:12:03,1,2,VENDEDOR02_PEDIDOS_15122025.txt,41,\r";
    // Owed: the history column says pendente and the note names palm 002, the code taken from the
    // history record.
    QTest::newRow("pending") << written << QStringList{"--day", "15/12/2025"} << 1
                             << "VENDEDOR02,gravado,15/12/2025 09:12:03,1,2,VENDEDOR02_PEDIDOS_15122025.txt,pendente,"
                                "Importe o palm 002 de novo com o servidor de aplicação no ar.\r";
    // Asked for the next day, the history still owed is there.
    QTest::newRow("pending, another day asked")
        << written << QStringList{"--day", "16/12/2025"} << 1
        << "VENDEDOR02,gravado,15/12/2025 09:12:03,1,2,VENDEDOR02_PEDIDOS_15122025.txt,pendente,";
    // A begin with no done: the row has no time, orders or items, only the day's file.
    QTest::newRow("unfinished") << QByteArray("begin " + batch + " 0 VENDEDOR02_PEDIDOS_15122025.txt\n")
                                << QStringList{"--day", "15/12/2025"} << 1
                                << "VENDEDOR02,inacabado,,,,VENDEDOR02_PEDIDOS_15122025.txt,,";
    // No --day here: an unreadable journal is listed and owed whichever day is asked.
    QTest::newRow("damaged") << QByteArray("what is this\n") << QStringList{} << 1 << "VENDEDOR02,diário ilegível,";
}

void TstCmdReport::owedHistoryExitsOne()
{
    QFETCH(QByteArray, journal);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, row);
    writeJournal(journal);

    // CSV output, so a row can be matched cell by cell.
    const cli_test::Run r = report(QStringList{"--config", config(), "--csv"} + extra);
    QCOMPARE(r.exitCode, exitCode);
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("palm,situação,hora,pedidos,itens,arquivo do dia,histórico,observação\r"));
    // The row may sit on any line, after the demo's other handhelds, so every line is searched;
    // once found stays true.
    bool found = false;
    for (const QString &line : lines)
        found = found || line.startsWith(row);
    QVERIFY2(found, r.out.constData());
}

void TstCmdReport::badArgumentsExitTwo_data()
{
    // Example: "<config>/nothing" becomes a folder below the demo's configuration that does not
    // exist.
    QTest::addColumn<QStringList>("args"); // "<config>" stands for the demo's configuration folder
    QTest::addColumn<QString>("said");
    // 31/02/2025 has the right shape but is no real date, and gets the same message as a wrong
    // shape.
    QTest::newRow("a day that is no date") << QStringList{"--config", "<config>", "--day", "31/02/2025"}
                                           << "não é uma data dd/mm/aaaa";
    QTest::newRow("a day in another form") << QStringList{"--config", "<config>", "--day", "2025-12-15"}
                                           << "não é uma data dd/mm/aaaa";
    QTest::newRow("two days") << QStringList{"--config", "<config>", "--day", "15/12/2025", "--day", "16/12/2025"}
                              << "um só dia";
    QTest::newRow("an argument too many") << QStringList{"--config", "<config>", "hoje"} << "argumento inesperado";
    // The message quotes the unknown option itself.
    QTest::newRow("an unknown option") << QStringList{"--config", "<config>", "--todos"} << "--todos";
    QTest::newRow("no configuration there") << QStringList{"--config", "<config>/nothing"} << "host.ini";
    // The marker is never passed to the program; it makes the case delete the import folder before
    // the run.
    QTest::newRow("no import folder") << QStringList{"--config", "<config>", "<no PED/Imp>"}
                                      << "a pasta de importação";
}

void TstCmdReport::badArgumentsExitTwo()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    // removeAll returns how many it removed, so non-zero means this row asked for the import
    // folder to be missing.
    if (args.removeAll(QStringLiteral("<no PED/Imp>")))
        QVERIFY(QDir(imports()).removeRecursively());
    // Replaces the placeholder inside each argument, not only whole arguments.
    args.replaceInStrings(QStringLiteral("<config>"), config());
    const cli_test::Run r = report(args);
    // Bad arguments: exit 2, the reason on stderr, and nothing at all on stdout.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

// A QCoreApplication main; no widgets are needed.
QTEST_GUILESS_MAIN(TstCmdReport)
#include "tst_cmd_report.moc"
