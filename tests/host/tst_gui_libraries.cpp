// Which programs load Qt's GUI libraries. The application server and every
// command of `ped06300` but `import` must run on a machine without a
// display and start without the cost of those libraries; the host and
// `ped06300 import` drive screens and need them.
//
// Each program runs for real, on a demo environment, with the dynamic
// loader reporting every library it maps (LD_DEBUG=libs): the libraries it
// links, those they link, and the plugins Qt loads at run time (the SQL
// driver among them).
#include "../support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The libraries a run of `program` mapped, by file name ("libQt6Core.so.6").
QSet<QString> librariesMapped(const QString &program, const QStringList &args, const QString &logFolder, int &exitCode)
{
    QDir(logFolder).removeRecursively();
    QDir().mkpath(logFolder);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logFolder + QStringLiteral("/ld"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (exitCode != 0)
        qWarning("%s: %s", qPrintable(program), p.readAllStandardError().constData());

    // One log per process: "     PID:     calling init: /path/libX.so.6".
    static const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
    QSet<QString> mapped;
    for (const QString &name : QDir(logFolder).entryList(QDir::Files)) {
        QFile log(QDir(logFolder).filePath(name));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(log.readAll());
        for (auto it = init.globalMatch(text); it.hasNext();)
            mapped.insert(QFileInfo(it.next().captured(1)).fileName());
    }
    return mapped;
}

QStringList guiLibraries(const QSet<QString> &mapped)
{
    static const QRegularExpression gui(QStringLiteral("^libQt6(Gui|Widgets|DBus|XcbQpa|OpenGL)\\.so"));
    QStringList found;
    for (const QString &name : mapped)
        if (gui.match(name).hasMatch())
            found << name;
    found.sort();
    return found;
}

} // namespace

class TstGuiLibraries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A whole demo environment: a configuration with its SQLite
        // database, HotSync users and the orders in a Backup folder.
        const cli_test::Run demo = cli_test::run(QStringLiteral(PED_CLI_EXE), {"demo", path("demo")});
        QVERIFY2(demo.exitCode == 0, demo.err.constData());
        const QString backup = path("demo/palmdesktop/Vendedor01/Backup");
        QVERIFY2(QFile::exists(backup + "/PEDIDO.pdb"), qPrintable(backup));
        QDir().mkpath(path("orders"));
        for (const char *file : {"PEDIDO.pdb", "ITEMPEDIDO.pdb"})
            QVERIFY(QFile::copy(backup + "/" + file, path("orders/") + file));
        QFile tsv(path("items.tsv"));
        QVERIFY(tsv.open(QIODevice::WriteOnly));
        tsv.write("1\t0000000123\t0000000001\t0000000789\t\t2.000\t15.90\t0.00\tCX\t\n");
    }

    void onlyTheScreensLoadGuiLibraries_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args"); // "<dir>" stands for the test's folder
        QTest::addColumn<bool>("gui");        // the run needs Qt's GUI libraries
        const QString cli = QStringLiteral(PED_CLI_EXE);
        const QString server = QStringLiteral(PED_SERVER_EXE);
        QTest::newRow("server --help") << server << QStringList{"--help"} << false;
        QTest::newRow("server history") << server << QStringList{"history", "--config", "<dir>/demo/config"} << false;
        QTest::newRow("ped06300 --help") << cli << QStringList{"--help"} << false;
        QTest::newRow("demo") << cli << QStringList{"demo", "<dir>/another-demo"} << false;
        QTest::newRow("dump") << cli << QStringList{"dump", "<dir>/orders/PEDIDO.pdb"} << false;
        QTest::newRow("build") << cli << QStringList{"build", "--database", "ITEMPEDIDO", "<dir>/items.tsv", "<dir>/out.pdb"}
                               << false;
        QTest::newRow("write-orders") << cli << QStringList{"write-orders", "<dir>/orders", "VENDEDOR01"} << false;
        QTest::newRow("palms list") << cli << QStringList{"palms", "list", "--config", "<dir>/demo/config"} << false;
        QTest::newRow("hotsync-users") << cli << QStringList{"hotsync-users", "--palm-desktop", "<dir>/demo/palmdesktop"}
                                       << false;
        QTest::newRow("report") << cli << QStringList{"report", "--config", "<dir>/demo/config"} << false;
        // The one command that drives the screen; its help loads the
        // screen's libraries too, and shows that the check sees them.
        QTest::newRow("import --help") << cli << QStringList{"import", "--help"} << true;
        QTest::newRow("host --help") << QStringLiteral(PED_HOST_EXE) << QStringList{"--help"} << true;
    }
    void onlyTheScreensLoadGuiLibraries()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, gui);
        args.replaceInStrings(QStringLiteral("<dir>"), m_dir.path());
        int exitCode = -1;
        const QSet<QString> mapped = librariesMapped(program, args, path("ld"), exitCode);
        QCOMPARE(exitCode, 0);
        // The log is read right: every run maps Qt's core.
        QVERIFY2(mapped.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(QStringList(mapped.values()).join(' ')));
        const QStringList found = guiLibraries(mapped);
        if (gui)
            QVERIFY2(found.contains(QStringLiteral("libQt6Widgets.so.6")), qPrintable(found.join(' ')));
        else
            QVERIFY2(found.isEmpty(), qPrintable(found.join(' ')));
    }

    // The program alone, away from the import's module: every other
    // command works, and import says which file it could not load.
    void onlyImportNeedsItsModule()
    {
        const QString alone = path("alone/ped06300");
        QVERIFY(QDir().mkpath(path("alone")));
        QVERIFY(QFile::copy(QStringLiteral(PED_CLI_EXE), alone));
        QVERIFY(QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const cli_test::Run dump = cli_test::run(alone, {"dump", path("orders/PEDIDO.pdb")});
        QCOMPARE(dump.exitCode, 0);
        QVERIFY(dump.out.contains("nome: PEDIDO"));

        const cli_test::Run import = cli_test::run(alone, {"import", "--config", path("demo/config"), "--palm", "001"});
        QCOMPARE(import.exitCode, 1);
        QVERIFY2(import.err.startsWith("ped06300 import: não foi possível carregar o módulo da importação: "
                                       "libped06300_import.so"),
                 import.err.constData());
        QVERIFY(import.out.isEmpty());
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TstGuiLibraries)
#include "tst_gui_libraries.moc"
