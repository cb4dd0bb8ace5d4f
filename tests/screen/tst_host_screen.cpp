// The host program as a user starts it: its menu entry loads the real
// screen module, whose IniProc opens the import screen against the real
// application server and Palm folders.
#include "screen_site.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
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

    // Started from the menu, with no --config and no configuration of the
    // user's, the host reads the system's folder (an XDG system folder
    // standing for /etc/xdg here) and opens the screen.
    void withoutConfigTheSystemsFolderServesEveryAccount()
    {
        auto site = ScreenSite::create();
        QTemporaryDir places;
        const QString system = places.filePath(QStringLiteral("xdg/ped06300"));
        QVERIFY(QDir().mkpath(system));
        QVERIFY(QDir().mkpath(places.filePath(QStringLiteral("home"))));
        for (const QString &file : {QStringLiteral("host.ini"), QStringLiteral("settings.ini")})
            QVERIFY(QFile::copy(QDir(site->db().folder()).filePath(file), QDir(system).filePath(file)));

        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), places.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), places.filePath(QStringLiteral("xdg")));
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--messages-to-stderr"), QStringLiteral("--open-palm-import"),
                                                  QStringLiteral("--quit")});
        QVERIFY(host.waitForFinished(60000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(err.contains(QStringLiteral("Informação: Antes de realizar a importação")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Erro: ")), qPrintable(err));
    }
};

QTEST_MAIN(TstHostScreen)
#include "tst_host_screen.moc"
