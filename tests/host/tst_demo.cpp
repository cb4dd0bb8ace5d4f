// `ped06300 demo DIR`: the environment it makes is the one the host and the
// screen read, and running it again rebuilds it without touching the rest
// of DIR.
#include "../support/cli_run.h"
#include "host/host_config.h"
#include "host/host_database.h"
#include "hotsync/hotsync_users.h"
#include "hotsync/install_aide.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace ped;

namespace {

// The exit code, -1 (with a note in the log) when the program hung or crashed.
int runDemo(const QStringList &args, QString *out = nullptr)
{
    const cli_test::Run r = cli_test::run(QStringLiteral(PED_CLI_EXE), QStringList{QStringLiteral("demo")} + args);
    if (out)
        *out = QString::fromUtf8(r.out + r.err);
    return r.exitCode;
}

QStringList palmRows(const host::HostConfig &config)
{
    QStringList rows;
    {
        QSqlDatabase db = host::openHostDatabase(config, QStringLiteral("tst_demo"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDPALM, NMPALM FROM PALM ORDER BY CDFILIAL, CDPALM")))
            return {QStringLiteral("query failed")};
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString();
    }
    host::closeHostDatabase(QStringLiteral("tst_demo"));
    return rows;
}

int orderCount(const std::filesystem::path &backup)
{
    TPDBDataSet orders("PEDIDO.pdb", "PEDIDO", pedidoPdbFields());
    orders.Directory = backup.string();
    orders.Open();
    int n = 0;
    for (orders.First(); !orders.Eof(); orders.Next())
        ++n;
    return n;
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void makesAndRemakesTheEnvironment()
    {
        QTemporaryDir dir;
        QString out;
        QVERIFY(QFile(dir.filePath(QStringLiteral("keep.txt"))).open(QIODevice::WriteOnly));
        const QString leftover = dir.filePath(QStringLiteral("palm/PED/Imp/VENDEDOR01_PEDIDOS_01012026.txt"));

        for (int round = 0; round < 2; ++round) {
            QCOMPARE(runDemo({dir.path()}, &out), 0);
            QVERIFY2(out.contains(dir.filePath(QStringLiteral("config"))), qPrintable(out));

            const auto config = host::HostConfig::load(dir.filePath(QStringLiteral("config")));
            QCOMPARE(config.branch, QStringLiteral("01"));
            QCOMPARE(config.serverHost, QStringLiteral("127.0.0.1"));
            // A port of the demo's own: the office's service keeps 8211,
            // and a demo import never reaches it.
            QCOMPARE(config.serverPort, 8212);
            QVERIFY(config.serverPort != host::HostConfig().serverPort);
            QCOMPARE(config.database.driver, QStringLiteral("QSQLITE"));
            QCOMPARE(config.database.database, dir.filePath(QStringLiteral("data/host.sqlite")));
            QCOMPARE(host::readSettingsValue(config, QLatin1String(host::kWebCliKey), QLatin1String(host::kPalmDirValue)),
                     dir.filePath(QStringLiteral("palm")) + QLatin1Char('/'));
            const QString desktop = host::readSettingsValue(config, QLatin1String(host::kPalmDesktopKey),
                                                            QLatin1String(host::kPalmDesktopPathValue));
            QCOMPARE(desktop, dir.filePath(QStringLiteral("palmdesktop")));

            QVERIFY(QDir(dir.filePath(QStringLiteral("palm/PED/Imp"))).exists());
            QVERIFY(!QDir(dir.filePath(QStringLiteral("palm/PED/New"))).exists());
            QVERIFY(!QFile::exists(leftover)); // the first round's leftover is gone
            QCOMPARE(palmRows(config), (QStringList{QStringLiteral("01 001 VENDEDOR01"), QStringLiteral("01 002 VENDEDOR02"),
                                                    QStringLiteral("02 001 VENDEDOR03")}));

            // The users as the screen sees them, through the Install Aide calls.
            PltSetDesktopFolder(desktop.toUtf8().constData());
            QCOMPARE(PltGetUserCount(), 3);
            QCOMPARE(hotsync::Nome_Usuario_HotSync(0, 31), std::string("VENDEDOR01"));
            const std::filesystem::path folder1 = hotsync::Dir_Usuario_HotSync("VENDEDOR01");
            const std::filesystem::path folder2 = hotsync::Dir_Usuario_HotSync("VENDEDOR02");
            QCOMPARE(folder1, std::filesystem::path(dir.filePath(QStringLiteral("palmdesktop/Vendedor01")).toStdString()));
            QCOMPARE(orderCount(folder1 / "Backup"), 2);
            QVERIFY(std::filesystem::is_directory(folder2 / "Backup"));
            QVERIFY(!std::filesystem::exists(folder2 / "Backup" / "PEDIDO.pdb"));

            // Leftovers of a session in the demo's folders, for the next round.
            QVERIFY(QFile(leftover).open(QIODevice::WriteOnly));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("palm/PED/New"))));
        }
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("keep.txt"))));
    }

    // After the screen's opening cleared the Backup folders, --hotsync puts a
    // user's orders back; an unknown user is refused.
    void hotsyncPutsOrdersBack()
    {
        QTemporaryDir dir;
        QCOMPARE(runDemo({dir.path()}), 0);
        const std::filesystem::path backup = dir.filePath(QStringLiteral("palmdesktop/Vendedor02/Backup")).toStdString();
        QVERIFY(!std::filesystem::exists(backup / "PEDIDO.pdb"));
        QCOMPARE(runDemo({dir.path(), QStringLiteral("--hotsync"), QStringLiteral("vendedor02")}), 0);
        QCOMPARE(orderCount(backup), 2);
        QVERIFY(std::filesystem::is_regular_file(backup / "ITEMPEDIDO.pdb"));

        QString out;
        QCOMPARE(runDemo({dir.path(), QStringLiteral("--hotsync"), QStringLiteral("NINGUEM")}, &out), 1);
        QVERIFY2(out.contains(QStringLiteral("NINGUEM")), qPrintable(out));
    }
};

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
