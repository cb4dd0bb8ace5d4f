// The host program: its configuration checks, the loading of a screen
// module from the menu, and the real executable started as a user would.
#include "main_window.h"
#include "module_loader.h"
#include "window_placement.h"

#include "host/host_config.h"
#include "host/host_context.h"
#include "host/offscreen_notes.h"
#include "host/operation_error.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ped;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A bound on each run of the host program, which takes about a second: a
// hung program fails the test (and is stopped) instead of holding it forever.
constexpr int kProgramBound = 60000;

const QByteArray kGoodIni = "[host]\nbranch=01\n[database]\ndriver=QSQLITE\nname=data/host.sqlite\n";

} // namespace

class TestHostApp : public QObject {
    Q_OBJECT

    std::shared_ptr<host::RecordingPresenter> m_presenter;

private slots:
    void init()
    {
        m_presenter = std::make_shared<host::RecordingPresenter>();
        host::setPresenter(m_presenter);
    }

    // Each wrong configuration names the file and the key to fix.
    void badConfigurationNamesFileAndKey_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing file") << QByteArray() << QString();
        QTest::newRow("missing branch") << QByteArray("[database]\nname=h.sqlite\n") << QStringLiteral("host/branch");
        QTest::newRow("blank branch") << QByteArray("[host]\nbranch=  \n[database]\nname=h.sqlite\n") << QStringLiteral("host/branch");
        QTest::newRow("port not a number") << QByteArray("[host]\nbranch=01\n[server]\nport=abc\n[database]\nname=h.sqlite\n")
                                           << QStringLiteral("server/port");
        QTest::newRow("port out of range") << QByteArray("[host]\nbranch=01\n[server]\nport=70000\n[database]\nname=h.sqlite\n")
                                           << QStringLiteral("server/port");
        QTest::newRow("unknown driver") << QByteArray("[host]\nbranch=01\n[database]\ndriver=QMYSQL\nname=h\n")
                                        << QStringLiteral("database/driver");
        QTest::newRow("no database") << QByteArray("[host]\nbranch=01\n") << QStringLiteral("database/name");
        QTest::newRow("bad locale") << QByteArray("[host]\nbranch=01\nlocale=xx_nowhere\n[database]\nname=h.sqlite\n")
                                    << QStringLiteral("host/locale");
    }
    void badConfigurationNamesFileAndKey()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QTemporaryDir dir;
        if (!ini.isEmpty())
            writeFile(dir.filePath(QStringLiteral("host.ini")), ini);
        try {
            host::HostConfig::load(dir.path());
            QFAIL("a wrong configuration was taken");
        } catch (const host::ConfigError &e) {
            QVERIFY2(e.message().contains(dir.filePath(QStringLiteral("host.ini"))), qPrintable(e.message()));
            QVERIFY2(e.message().contains(key), qPrintable(e.message()));
        }
    }

    void goodConfigurationLoads()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("host.ini")), kGoodIni + "[server]\nport=9100\n");
        const auto config = host::HostConfig::load(dir.path());
        QCOMPARE(config.branch, QStringLiteral("01"));
        QCOMPARE(config.serverPort, 9100);
        QCOMPARE(config.locale, QStringLiteral("pt_BR"));
        QCOMPARE(config.database.database, dir.filePath(QStringLiteral("data/host.sqlite")));
        QVERIFY(config.moduleFolder.isEmpty());
    }

    // The host's locale becomes the application's: short dates follow it.
    void localeFollowsTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("shortDate");
        QTest::newRow("default") << QByteArray() << QStringLiteral("15/12/2025");
        QTest::newRow("pt_BR") << QByteArray("locale=pt_BR\n") << QStringLiteral("15/12/2025");
        QTest::newRow("en_US") << QByteArray("locale=en_US\n") << QStringLiteral("12/15/25");
    }
    void localeFollowsTheConfiguration()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, shortDate);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("host.ini")), "[host]\nbranch=01\n" + locale + "[database]\nname=h.sqlite\n");
        host::loadHost(host::HostConfig::load(dir.path()));
        QCOMPARE(QLocale().toString(QDate(2025, 12, 15), QLocale::ShortFormat), shortDate);
        QLocale::setDefault(QLocale::c());
    }

    // The loader's refusals are clear texts that name the file.
    void loaderRefusesWhatIsNoModule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString missing = QStringLiteral("/nonexistent/folder/libPkg_ped06300.so");
        QTest::newRow("missing") << missing << QStringLiteral("Módulo não encontrado: %1.").arg(missing);
        QTest::newRow("no IniProc") << QStringLiteral(PED_NO_ENTRY_MODULE)
                                    << QStringLiteral("O módulo %1 não tem a rotina de entrada IniProc.").arg(QStringLiteral(PED_NO_ENTRY_MODULE));
    }
    void loaderRefusesWhatIsNoModule()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        try {
            hostapp::runModuleEntry(path);
            QFAIL("the loader took it");
        } catch (const host::HostError &e) {
            QCOMPARE(e.message(), expected);
        }
    }

    void notAModuleAtAll()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(hostapp::kPalmImportModule));
        writeFile(path, "not a shared library");
        try {
            hostapp::runModuleEntry(path);
            QFAIL("the loader took a text file");
        } catch (const host::HostError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Não foi possível carregar o módulo %1: ").arg(path)),
                     qPrintable(e.message()));
        }
    }

    // The menu entry, with the module missing and then present: a clear
    // error the first time, the module's entry the second, no crash.
    void menuEntryLoadsTheModule()
    {
        // The host's configuration names a Palm Desktop with two HotSync users.
        QTemporaryDir config;
        writeFile(config.filePath(QStringLiteral("host.ini")), kGoodIni);
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("desktop"))));
        writeFile(config.filePath(QStringLiteral("desktop/hotsync-users.txt")), "VENDEDOR01\tv1\nVENDEDOR02\tv2\n");
        host::HostConfig hostConfig = host::HostConfig::load(config.path());
        host::writeSettingsValue(hostConfig, QLatin1String(host::kPalmDesktopKey), QLatin1String(host::kPalmDesktopPathValue),
                                 config.filePath(QStringLiteral("desktop")));
        host::loadHost(hostConfig);

        QTemporaryDir modules;
        hostapp::MainWindow window(modules.path());
        host::setMainWindow(&window);
        QCOMPARE(window.palmImportAction()->text(), QStringLiteral("&Importação de Dados - PALM"));
        // Its title names the product once; its icon is the application's.
        QCOMPARE(window.windowTitle(), QStringLiteral("Sistemas Integrados - Retaguarda"));
        QCOMPARE(window.windowIcon().availableSizes(),
                 (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));

        window.palmImportAction()->trigger();
        const QString path = modules.filePath(QLatin1String(hostapp::kPalmImportModule));
        QCOMPARE(m_presenter->messages(),
                 (QList<host::RecordedMessage>{{host::MessageKind::Error, QStringLiteral("Módulo não encontrado: %1.").arg(path)}}));

        m_presenter->clear();
        QVERIFY(QFile::copy(QStringLiteral(PED_ENTRY_MODULE), path));
        window.palmImportAction()->trigger();
        window.palmImportAction()->trigger();
        const QString fromModule = QStringLiteral("IniProc do módulo de teste; usuários do HotSync: 2");
        QCOMPARE(m_presenter->messages(),
                 (QList<host::RecordedMessage>{{host::MessageKind::Information, fromModule},
                                               {host::MessageKind::Information, fromModule}}));
        host::setMainWindow(nullptr);
    }

    // The real program: a wrong configuration ends it with 2 and a message
    // naming file and key; a missing module is an error message, not a crash.
    void programStarts_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no configuration") << QByteArray() << 2 << QStringLiteral("Erro: Arquivo de configuração não encontrado: %1/host.ini.");
        QTest::newRow("bad port") << QByteArray(kGoodIni + "[server]\nport=0\n") << 2
                                  << QStringLiteral("Erro: Valor inválido para a chave \"server/port\" em %1/host.ini");
        QTest::newRow("module missing") << QByteArray(kGoodIni + "[host]\nmodules=mods\n") << 0
                                        << QStringLiteral("Erro: Módulo não encontrado: %1/mods/libPkg_ped06300.so.");
    }
    void programStarts()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        if (!ini.isEmpty())
            writeFile(dir.filePath(QStringLiteral("host.ini")), ini);
        QProcess host;
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), dir.path(), QStringLiteral("--messages-to-stderr"),
                                                  QStringLiteral("--open-palm-import"), QStringLiteral("--quit")});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), exitCode);
        QVERIFY2(err.contains(message.arg(dir.path())), qPrintable(err));
        QCOMPARE(err.count(QStringLiteral("Erro: ")), 1);
    }

    // The offscreen platform's notes are kept off standard error, and only
    // they: every other warning goes on to the handler before, here Qt
    // Test's, which fails the test on a note that gets through and on a
    // warning it expects that does not.
    void onlyTheOffscreenNotesAreKeptOff()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        host::quietOffscreenPlatformNotes();
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^This plugin does not support \\w+\\(\\)$")));
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("This plugin does not support raise()");
        for (const char *other : {"QSqlDatabase: QPSQL driver not loaded", "This plugin does not support\nsomething else",
                                  "A plugin that does not support propagateSizeHints()"}) {
            QTest::ignoreMessage(QtWarningMsg, other);
            qWarning("%s", other);
        }
    }

    // A token in a host.ini every account may read: the host says so on
    // standard error, for whoever looks after the desktop, and runs on.
    void tokenReadableByEveryoneIsSaid()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("host.ini"));
        writeFile(ini, kGoodIni + "[server]\ntoken=abc\n");
        const auto read = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(ini, read));
        QVERIFY(QFile::setPermissions(dir.path(), read | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        QProcess host;
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), dir.path(), QStringLiteral("--messages-to-stderr"),
                                                  QStringLiteral("--quit")});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(err.contains(QStringLiteral("ped06300-host: aviso: O arquivo %1 guarda o token de acesso").arg(ini)),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Erro: ")), qPrintable(err));
    }

    // Without a display and no platform asked for, a plain word instead of
    // Qt's abort.
    void withoutADisplayItSaysSo()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("host.ini")), kGoodIni);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), dir.path(), QStringLiteral("--quit")});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 2);
        QVERIFY2(err.contains(QStringLiteral("não há tela disponível")) && err.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen")),
                 qPrintable(err));
    }

    // The help is there without a display too: an operator reads it on a
    // server, and the manual page is made from it.
    void helpWithoutADisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--help")});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("--config")) && out.contains(QStringLiteral("--screenshot")), qPrintable(out));
    }

    // --screenshot renders the main window to a PNG and ends the program.
    void screenshotOfTheMainWindow()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("host.ini")), kGoodIni);
        const QString png = dir.filePath(QStringLiteral("host.png"));
        QProcess host;
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), dir.path(), QStringLiteral("--messages-to-stderr"),
                                                  QStringLiteral("--screenshot"), png});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        QCOMPARE(host.exitCode(), 0);
        // Drawn offscreen, where the platform would note in English what
        // it cannot do for the window: not on standard error.
        const QByteArray err = host.readAllStandardError();
        QVERIFY2(!err.contains("This plugin does not support"), err.constData());
        const QImage image(png);
        // The offscreen platform's screen is 800 x 800: the window's 1024
        // pixels of width are cut to it, less the platform's 2-pixel frame.
        QCOMPARE(image.size(), QSize(796, 700));
    }

    // The window within its screen's available area: at first, centred as
    // large as it asks for or as the screen allows; later where and as
    // large as it was closed, as far as the screen allows.
    void windowPlace_data()
    {
        QTest::addColumn<QRect>("saved");    // the client area; invalid: none saved
        QTest::addColumn<QRect>("expected"); // the frame (the offscreen platform's is 2 pixels wide)
        // The offscreen platform's screen: 800 x 800.
        QTest::newRow("first run") << QRect() << QRect(0, 48, 800, 704);
        QTest::newRow("as it was") << QRect(100, 80, 500, 400) << QRect(98, 78, 504, 404);
        QTest::newRow("past the right edge") << QRect(600, 100, 500, 400) << QRect(296, 98, 504, 404);
        QTest::newRow("above the top") << QRect(20, -60, 500, 400) << QRect(18, 0, 504, 404);
        QTest::newRow("larger than the screen") << QRect(-50, -20, 1200, 900) << QRect(0, 0, 800, 800);
    }
    void windowPlace()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, expected);
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("window.ini"));
        if (saved.isValid())
            QSettings(stateFile, QSettings::IniFormat).setValue(QStringLiteral("MainWindow/place"), saved);
        {
            hostapp::MainWindow window{QString(), stateFile};
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCoreApplication::processEvents();
            QCOMPARE(window.frameGeometry(), expected);
            // Moved and made smaller, then closed: the next run opens so.
            window.setGeometry(QRect(40, 30, 600, 450));
            QVERIFY(window.close());
        }
        hostapp::MainWindow again{QString(), stateFile};
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCoreApplication::processEvents();
        QCOMPARE(again.geometry(), QRect(40, 30, 600, 450));
    }

    // On a laptop's 1280 x 800 screen at 150 %, the window, title bar
    // included, stays within the screen.
    void windowFitsASmallScaledScreen()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("host.ini")), kGoodIni);
        writeFile(dir.filePath(QStringLiteral("screen.json")),
                  R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,
                                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        const QString png = dir.filePath(QStringLiteral("host.png"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + dir.filePath(QStringLiteral("screen.json")));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PED_HOST_EXE), {QStringLiteral("--config"), dir.path(), QStringLiteral("--messages-to-stderr"),
                                                  QStringLiteral("--screenshot"), png});
        QVERIFY2(host.waitForFinished(kProgramBound), "ped06300-host did not end within 60 s");
        QCOMPARE(host.exitCode(), 0);
        // The picture is in the screen's own pixels.
        const QImage image(png);
        QVERIFY2(!image.isNull() && image.width() <= 1280 && image.height() <= 800,
                 qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    }

    // F10 and Alt open the menu bar; every item has its underlined letter,
    // none twice in one menu; "Janela" lists the open screens and brings
    // the one picked to the front.
    void menusByKeyboard()
    {
        hostapp::MainWindow window{QString()};
        auto *edit = new QLineEdit;
        QMdiSubWindow *first = window.mdiArea()->addSubWindow(edit);
        first->setWindowTitle(QStringLiteral("Importação de Dados - PALM"));
        QMdiSubWindow *second = window.mdiArea()->addSubWindow(new QLineEdit);
        second->setWindowTitle(QStringLiteral("Outra tela"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.mdiArea()->setActiveSubWindow(second);

        const auto mnemonic = [](const QString &text) {
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        emit window.windowMenu()->aboutToShow();
        QStringList bar;
        QList<QChar> barKeys;
        for (QAction *menuAction : window.menuBar()->actions()) {
            bar << menuAction->text();
            QVERIFY2(!mnemonic(menuAction->text()).isNull() && !barKeys.contains(mnemonic(menuAction->text())),
                     qPrintable(menuAction->text()));
            barKeys << mnemonic(menuAction->text());
            QList<QChar> keys;
            for (QAction *item : menuAction->menu()->actions()) {
                if (item->isSeparator())
                    continue;
                const QChar key = mnemonic(item->text());
                QVERIFY2(!key.isNull() && !keys.contains(key), qPrintable(item->text()));
                keys << key;
            }
        }
        QCOMPARE(bar, (QStringList{"&Pedidos", "&Janela"}));

        QStringList listed;
        QList<QAction *> windowItems;
        for (QAction *item : window.windowMenu()->actions())
            if (item->isCheckable()) {
                listed << QStringLiteral("%1%2").arg(item->text(), item->isChecked() ? " *" : "");
                windowItems << item;
            }
        QCOMPARE(listed, (QStringList{"&1 Importação de Dados - PALM", "&2 Outra tela *"}));
        windowItems.first()->trigger();
        QCOMPARE(window.mdiArea()->activeSubWindow(), first);

        // F10, and Alt pressed and let go alone, with the focus in a screen.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F10);
        QCOMPARE(window.menuBar()->activeAction(), window.menuBar()->actions().first());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!window.menuBar()->activeAction());
        edit->setFocus();
        QTest::keyPress(edit, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(edit, Qt::Key_Alt);
        QCOMPARE(window.menuBar()->activeAction(), window.menuBar()->actions().first());
    }
};

QTEST_MAIN(TestHostApp)
#include "tst_hostapp.moc"
