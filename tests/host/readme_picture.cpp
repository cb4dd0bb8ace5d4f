// The README's picture, docs/screen.png: the host's main window with the
// import screen after a clerk imported handheld 001 on the demo
// environment. scripts/screenshot.sh makes the demo, starts its server and
// runs this; no test, a maker of a picture with the host's real parts.
//
//   readme_picture DEMO_DIR OUT.png
//
// The host's window and its menu entry open the screen, whose opening
// clears the Backup folders as after a real HotSync; the demo's HotSync
// then puts handheld 001's orders back, and the code is typed and Enter
// pressed as a clerk does. Messages are recorded, not shown as boxes: what
// stays on the window is what the clerk sees once the last box is closed.
#include "main_window.h"

#include "host/application_icon.h"
#include "host/host_config.h"
#include "host/host_context.h"
#include "host/message_presenter.h"
#include "host/offscreen_notes.h"
#include "host/qt_translations.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace ped;

int main(int argc, char **argv)
{
    host::quietOffscreenPlatformNotes();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: readme_picture PASTA_DO_DEMO SAIDA.png\n");
        return 2;
    }
    const QString demo = QFile::decodeName(argv[1]);
    const QString picture = QFile::decodeName(argv[2]);
    QApplication::setApplicationName(QStringLiteral("ped06300"));
    QApplication::setWindowIcon(host::applicationIcon());
    host::loadQtTranslations();
    auto presenter = std::make_shared<host::RecordingPresenter>(stderr);
    host::setPresenter(presenter);

    const host::HostConfig config = host::HostConfig::load(QDir(demo).filePath(QStringLiteral("config")));
    host::loadHost(config);
    // The screen's module as the build left it, beside the host program.
    hostapp::MainWindow window(QStringLiteral(PED_MODULE_DIR));
    host::setMainWindow(&window);
    window.show();
    QApplication::processEvents();
    window.palmImportAction()->trigger();
    QApplication::processEvents();

    const int hotsync = QProcess::execute(QStringLiteral(PED_CLI_EXE),
                                          {QStringLiteral("demo"), demo, QStringLiteral("--hotsync"), QStringLiteral("VENDEDOR01")});
    auto *code = window.findChild<QLineEdit *>(QStringLiteral("medCdPalm"));
    if (hotsync != 0 || !code) {
        std::fprintf(stderr, "readme_picture: %s\n", code ? "the demo's HotSync failed" : "the import screen did not open");
        return 1;
    }
    QTest::keyClicks(code, QStringLiteral("001"));
    QTest::keyClick(code, Qt::Key_Return);
    QApplication::processEvents();
    if (!presenter->texts().contains(QStringLiteral("Importação concluída com sucesso."))) {
        std::fprintf(stderr, "readme_picture: the import did not reach its end\n");
        return 1;
    }
    const bool saved = window.grab().save(picture);
    host::setMainWindow(nullptr);
    if (!saved) {
        std::fprintf(stderr, "readme_picture: cannot write %s\n", qPrintable(picture));
        return 1;
    }
    return 0;
}
