// `ped06300 import`: the import run without a display, as an operator or a
// script starts it, against a real configuration folder, the real
// application server on loopback and real Palm folders.
#include "screen_site.h"
#include "../support/cli_run.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QTest>

using namespace screen_test;

namespace {

const QString kHotSyncLine =
    QStringLiteral("Informação: Antes de realizar a importação, acione o botão de transferência do palm (HotSync).");
const QString kEndLine = QStringLiteral("Informação: Importação concluída com sucesso.");

struct Outcome {
    int exitCode = -1;
    QStringList out; // standard output, line by line
    QString err;
    QByteArray outBytes;       // standard output as it came
    QList<QDate> daysOfTheRun; // the day it started, and the day it ended if midnight fell between
};

Outcome runCli(const QStringList &args)
{
    const QDate before = QDate::currentDate();
    const cli_test::Run r = cli_test::run(QStringLiteral(PED_CLI_EXE), args);
    QList<QDate> days{before};
    if (QDate::currentDate() != before)
        days << QDate::currentDate();
    return {r.exitCode, QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), QString::fromUtf8(r.err),
            r.out, days};
}

// The order file the run wrote for `name` (Windows-1252 bytes): of the
// days the run lasted, the one whose file is there.
fs::path orderFileOf(const fs::path &folder, const std::string &name, const Outcome &o)
{
    fs::path found;
    for (const QDate &day : o.daysOfTheRun) {
        const fs::path file = folder / (name + "_PEDIDOS_" + day.toString(QStringLiteral("ddMMyyyy")).toStdString() + ".txt");
        if (found.empty() || fs::exists(file))
            found = file;
    }
    return found;
}

} // namespace

class TstCmdImport : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_site = ScreenSite::create();
        m_site->addPalm("001", "VENDEDOR01");
        m_site->writeUsers({{"VENDEDOR01", "v1"}});
    }
    void cleanup() { m_site.reset(); }

    void importsWhatTheLastHotSyncBrought_data();
    void importsWhatTheLastHotSyncBrought();
    void stoppedRunsExitOne_data();
    void stoppedRunsExitOne();
    void printedPathNamesTheFileOfAnAccentedName();
    void noOrderIsStillAnEnd();
    void unreachableServerOpensNothing();
    void usageErrorsExitTwo_data();
    void usageErrorsExitTwo();
    void withoutConfigTheDesktopsFolderIsRead_data();
    void withoutConfigTheDesktopsFolderIsRead();
    void reportFollowsAHistoryOwedUntilTheNextRunRecordsIt();

private:
    QStringList args(const QString &palm) const
    {
        return {QStringLiteral("import"), QStringLiteral("--config"), m_site->db().folder(), QStringLiteral("--palm"),
                palm};
    }
    std::unique_ptr<ScreenSite> m_site;
};

void TstCmdImport::importsWhatTheLastHotSyncBrought_data()
{
    QTest::addColumn<QString>("palm");
    QTest::newRow("code of three digits") << "001";
    QTest::newRow("short code") << "1";
}

void TstCmdImport::importsWhatTheLastHotSyncBrought()
{
    QFETCH(QString, palm);
    writeSampleOrders(m_site->backup("v1"));

    const Outcome o = runCli(args(palm));
    QCOMPARE(o.exitCode, 0);
    const fs::path file = orderFileOf(m_site->importFolder(), "VENDEDOR01", o);
    QCOMPARE(o.out, (QStringList{kHotSyncLine, kEndLine,
                                 QStringLiteral("Arquivo de pedidos: ") + QString::fromStdString(file.string())}));
    QCOMPARE(readBytes(file), sampleOrderFile());
    QCOMPARE(m_site->history().size(), 1);
    QCOMPARE(m_site->history().first().mid(0, 2), (QStringList{"01", "001"}));
    QVERIFY(fs::is_empty(m_site->backup("v1")));
}

void TstCmdImport::stoppedRunsExitOne_data()
{
    QTest::addColumn<QString>("palm");
    QTest::addColumn<bool>("cleanAtStart");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("unregistered handheld") << "009" << false << "Erro: Palm não cadastrado.";
    // Cleaning at the start, as the screen does, throws the HotSync away.
    QTest::newRow("clean at start") << "001" << true << "Erro: Antes de efetuar a importação acione o HotSync.";
}

void TstCmdImport::stoppedRunsExitOne()
{
    QFETCH(QString, palm);
    QFETCH(bool, cleanAtStart);
    QFETCH(QString, errorLine);
    writeSampleOrders(m_site->backup("v1"));
    QStringList a = args(palm);
    if (cleanAtStart)
        a << QStringLiteral("--clean-at-start");

    const Outcome o = runCli(a);
    QCOMPARE(o.exitCode, 1);
    QCOMPARE(o.out, (QStringList{kHotSyncLine, errorLine}));
    QVERIFY(m_site->history().isEmpty());
    QVERIFY(!fs::exists(m_site->importFolder() / "PEDIDO.pdb"));
}

// "JOÃO" is "JO\xC3O" on the handheld and in the file's name: the path is
// printed as those bytes, so that what is printed opens the file.
void TstCmdImport::printedPathNamesTheFileOfAnAccentedName()
{
    m_site->addPalm("002", QStringLiteral("JOÃO"));
    m_site->writeUsers({{"VENDEDOR01", "v1"}, {"JO\xC3O", "v2"}});
    writeSampleOrders(m_site->backup("v2"));

    const Outcome o = runCli(args(QStringLiteral("002")));
    QCOMPARE(o.exitCode, 0);
    const fs::path file = orderFileOf(m_site->importFolder(), "JO\xC3O", o);
    QVERIFY(o.outBytes.endsWith("\nArquivo de pedidos: " + QByteArray::fromStdString(file.string()) + "\n"));
    const QByteArray printed = o.outBytes.mid(o.outBytes.lastIndexOf(": ") + 2).chopped(1);
    QCOMPARE(readBytes(printed.toStdString()), sampleOrderFile());
}

void TstCmdImport::noOrderIsStillAnEnd()
{
    writeOrders(m_site->backup("v1"), {}, {});
    const Outcome o = runCli(args(QStringLiteral("001")));
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.out, (QStringList{kHotSyncLine, kEndLine,
                                 QStringLiteral("Nenhum pedido no palm: nenhum arquivo de pedidos foi gravado.")}));
    QCOMPARE(m_site->history().size(), 1);
}

void TstCmdImport::unreachableServerOpensNothing()
{
    writeSampleOrders(m_site->backup("v1"));
    m_site->config().serverPort = ScreenSite::deadPort();
    m_site->config().save();

    const Outcome o = runCli(args(QStringLiteral("001")));
    QCOMPARE(o.exitCode, 1);
    // One message (of a few lines), which names the server's address.
    const QString shown = o.out.join(QLatin1Char('\n'));
    QVERIFY2(shown.startsWith(QStringLiteral("Erro: ")) && shown.count(QStringLiteral("Erro: ")) == 1
                 && shown.contains(QString::number(m_site->config().serverPort)),
             qPrintable(shown));
    QVERIFY2(o.err.contains(QStringLiteral("nada foi importado")), qPrintable(o.err));
    QVERIFY(fs::exists(m_site->backup("v1") / "PEDIDO.pdb"));
    QVERIFY(!fs::exists(m_site->importFolder() / "PEDIDO.pdb"));
}

void TstCmdImport::usageErrorsExitTwo_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<config>" stands for the site's folder
    QTest::addColumn<QString>("says");
    QTest::newRow("no code") << QStringList{"import", "--config", "<config>"} << "--palm";
    QTest::newRow("empty configuration folder") << QStringList{"import", "--config", "", "--palm", "001"} << "--config";
    QTest::newRow("unknown option") << QStringList{"import", "--config", "<config>", "--palm", "001", "--depressa"}
                                    << "--depressa";
    QTest::newRow("configuration folder missing")
        << QStringList{"import", "--config", "<config>/nada", "--palm", "001"} << "nada";
}

void TstCmdImport::usageErrorsExitTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    arguments.replaceInStrings(QStringLiteral("<config>"), m_site->db().folder());
    writeSampleOrders(m_site->backup("v1"));

    const Outcome o = runCli(arguments);
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.err.contains(says), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());
    QVERIFY(m_site->history().isEmpty());
}

void TstCmdImport::withoutConfigTheDesktopsFolderIsRead_data()
{
    QTest::addColumn<bool>("userHasOne");   // the user's folder holds a host.ini of its own
    QTest::addColumn<bool>("systemHasOne"); // the system's XDG folder holds the site's
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the system's, for every account") << false << true << 0;
    // The user's names a server where none listens: it is the one read.
    QTest::newRow("the user's before the system's") << true << true << 1;
    QTest::newRow("none") << false << false << 2;
}

// `ped06300 import` without --config reads the folder the desktop reads:
// the user's, else the system's (here an XDG system folder standing for
// /etc/xdg).
void TstCmdImport::withoutConfigTheDesktopsFolderIsRead()
{
    QFETCH(bool, userHasOne);
    QFETCH(bool, systemHasOne);
    QFETCH(int, exitCode);
    for (const char *installed : {PED_SYSCONFDIR "/xdg/ped06300/host.ini", PED_SYSCONFDIR "/ped06300/host.ini"})
        if (!systemHasOne && QFileInfo::exists(QString::fromLatin1(installed)))
            QSKIP("this machine has a configuration of its own in " PED_SYSCONFDIR ", which would be read");
    writeSampleOrders(m_site->backup("v1"));
    QTemporaryDir places;
    const QString user = places.filePath(QStringLiteral("home/ped06300"));
    const QString system = places.filePath(QStringLiteral("xdg/ped06300"));
    QDir().mkpath(user);
    if (systemHasOne) {
        QDir().mkpath(system);
        for (const QString &file : {QStringLiteral("host.ini"), QStringLiteral("settings.ini")})
            QVERIFY(QFile::copy(QDir(m_site->db().folder()).filePath(file), QDir(system).filePath(file)));
    }
    int deadPort = 0;
    if (userHasOne) {
        ped::host::HostConfig own = m_site->config();
        own.folder = user;
        own.serverPort = deadPort = ScreenSite::deadPort();
        own.save();
    }
    const QByteArray home = qgetenv("XDG_CONFIG_HOME"), dirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(places.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(places.filePath(QStringLiteral("xdg"))));
    const Outcome o = runCli({QStringLiteral("import"), QStringLiteral("--palm"), QStringLiteral("001")});
    qputenv("XDG_CONFIG_HOME", home);
    qputenv("XDG_CONFIG_DIRS", dirs);

    QCOMPARE(o.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(o.out.value(1), kEndLine);
        QCOMPARE(m_site->history().size(), 1);
    } else if (exitCode == 1) {
        const QString shown = o.out.join(QLatin1Char('\n'));
        QVERIFY2(shown.startsWith(QStringLiteral("Erro: ")) && shown.contains(QString::number(deadPort)), qPrintable(shown));
    } else {
        QVERIFY2(o.err.contains(QStringLiteral("Arquivo de configuração não encontrado: procurado em %1/host.ini, %2/host.ini")
                                    .arg(user, system)),
                 qPrintable(o.err));
    }
    if (exitCode != 0)
        QVERIFY(m_site->history().isEmpty());
}

// The server refuses the history: the orders are in the day's file, the
// day's account says the history is owed and exits 1; with the server
// willing again the next import sends it, one row on the server, and the
// account gives its number and exits 0.
void TstCmdImport::reportFollowsAHistoryOwedUntilTheNextRunRecordsIt()
{
    writeSampleOrders(m_site->backup("v1"));
    m_site->refuseHistories(true);
    const QStringList report{QStringLiteral("report"), QStringLiteral("--config"), m_site->db().folder(),
                             QStringLiteral("--csv")};
    // The one row of VENDEDOR01's batch in the account's CSV.
    const auto batchRow = [](const Outcome &o) {
        for (const QString &line : o.out)
            if (line.startsWith(QLatin1String("VENDEDOR01,gravado,")))
                return line.split(QLatin1Char(','));
        return QStringList();
    };

    const Outcome refused = runCli(args(QStringLiteral("001")));
    QCOMPARE(refused.exitCode, 1);
    const Outcome owed = runCli(report);
    QCOMPARE(owed.exitCode, 1);
    const QStringList row = batchRow(owed);
    const QString dayFile = QString::fromStdString(orderFileOf(m_site->importFolder(), "VENDEDOR01", refused)
                                                       .filename()
                                                       .string());
    QCOMPARE(row.mid(3, 4), (QStringList{"2", "3", dayFile, "pendente"}));
    // The HotSync is still in the Backup folder, and written already.
    QVERIFY2(owed.outBytes.contains("VENDEDOR01,HotSync à espera,,,," + dayFile.toUtf8() + ",,Já gravado"),
             owed.outBytes.constData());
    QVERIFY(m_site->history().isEmpty());

    m_site->refuseHistories(false);
    const Outcome sent = runCli(args(QStringLiteral("001")));
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(m_site->history().size(), 1);
    QSqlQuery entry(m_site->db().db());
    QVERIFY(entry.exec(QStringLiteral("SELECT NRHISTORICO FROM HISTORICO_PALM")) && entry.next());
    const Outcome settled = runCli(report);
    QCOMPARE(settled.exitCode, 0);
    QCOMPARE(batchRow(settled).mid(3, 4), (QStringList{"2", "3", dayFile, entry.value(0).toString()}));
    QVERIFY(!settled.outBytes.contains("HotSync à espera"));
}

QTEST_MAIN(TstCmdImport)
#include "tst_cmd_import.moc"
