// The host program as a user starts it: its menu entry loads the real
// screen module, whose IniProc opens the import screen against the real
// application server and Palm folders.
#include "screen_site.h"

#include <QImage>
#include <QProcess>
#include <QTest>

using namespace screen_test;

class TstHostScreen : public QObject {
    Q_OBJECT
private slots:
    void menuEntryOpensTheImportScreen()
    {
        auto site = ScreenSite::create();
        site->writeUsers({{"VENDEDOR01", "v1"}});
        writeBytes(site->backup("v1") / "PEDIDO.pdb", "stale");
        const QString png = site->db().folder() + QStringLiteral("/host.png");

        QProcess host;
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), site->db().folder(),
                                                  QStringLiteral("--messages-to-stderr"),
                                                  QStringLiteral("--open-palm-import"), QStringLiteral("--screenshot"), png});
        QVERIFY(host.waitForFinished(60000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        // The whole opening ran: connected, folders found, Backup cleared,
        // and the HotSync message is the only one.
        QVERIFY2(err.contains(QStringLiteral("Informação: Antes de realizar a importação, acione o botão de "
                                             "transferência do palm (HotSync).")),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Erro: ")), qPrintable(err));
        QVERIFY(!fs::exists(site->backup("v1") / "PEDIDO.pdb"));
        QVERIFY(!QImage(png).isNull());
    }
};

QTEST_MAIN(TstHostScreen)
#include "tst_host_screen.moc"
