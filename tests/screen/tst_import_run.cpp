// The import run end to end, as the user starts it: the screen opened
// through IniProc, a HotSync that leaves the handheld's databases in its
// Backup folder, the code typed and the import button pressed; the real
// application server on loopback records the history entry in the site's
// database (SQLite, and PostgreSQL once).
#include "screen_site.h"

#include "host/busy_indicator.h"
#include "host/status_text.h"
#include "common/os_error_text.h"
#include "import/order_components.h"
#include "import/pdb_format.h"
#include "host/button_flat.h"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include <sys/resource.h>

using namespace screen_test;
using ped::host::MessageKind;
using ped::host::RecordedMessage;

namespace {

const QString kEnd = QStringLiteral("Importação concluída com sucesso.");
const QString kImportOk = QStringLiteral("Importação de pedido(s) realizada com sucesso.");
const QString kNotFile = QStringLiteral("Antes de efetuar a importação acione o HotSync.");
const QString kDirNUtil = QStringLiteral("Diretório não pôde ser utilizado.");
const QString kPalmInf = QStringLiteral("Palm deve ser informado.");
const QString kPalmNCad = QStringLiteral("Palm não cadastrado.");
const QString kPalmNCadUser = QStringLiteral("Palm não cadastrado como usuário do HotSync.");

// The entries of a folder, but the import folder's lock, which lies there
// from the screen's first opening on.
std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "importacao.lock")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TstImportRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_startFolder = fs::current_path(); }
    void cleanup()
    {
        // The run leaves the process in the Backup folder, which goes with the site.
        fs::current_path(m_startFolder);
        m_site.reset();
    }

    void successfulRun_data();
    void successfulRun();
    void importFolderSpeltInAnotherCase();
    void emptyOrderDatabaseStillRecordsAndClears();
    void validationFailureLeavesTheScreenAlone();
    void missingItemDatabaseAfterTheOrdersWereCopied();
    void backupFolderThatIsTheImportFolder();
    void failedCopyShowsTheSystemsText_data();
    void failedCopyShowsTheSystemsText();
    void unreadableDatabaseStopsWithNothingLost_data();
    void unreadableDatabaseStopsWithNothingLost();
    void oversizeDatabaseIsNotCopied_data();
    void oversizeDatabaseIsNotCopied();
    void handheldNameThatCannotBeAFileName_data();
    void handheldNameThatCannotBeAFileName();
    void refusedHistoryThenImportingAgainWritesOnce();
    void unreachableServerKeepsTheOrders();
    void twinSpellingsStopTheRunBeforeCopying_data();
    void twinSpellingsStopTheRunBeforeCopying();
    void twinsOfAnotherHandheldSurviveTheCleanUp();
    void enterImportsAndTheFocusComesBack_data();
    void realMessageBoxGivesTheFocusBack();
    void statusLineAfterARun_data();
    void statusLineAfterARun();
    void enterImportsAndTheFocusComesBack();
    void relativeFoldersOfTheSettingsOutliveTheRun_data();
    void relativeFoldersOfTheSettingsOutliveTheRun();

private:
    // A site with handheld 001 "VENDEDOR01" of branch 01, HotSync users
    // VENDEDOR01 (folder v1) and OUTRO (folder v2), and the screen opened.
    bool open(const QString &driver = QStringLiteral("QSQLITE"),
              const std::string &palmName = "VENDEDOR01")
    {
        m_site = ScreenSite::create(driver);
        if (!m_site)
            return false;
        m_site->addPalm("001", QString::fromLatin1(palmName.c_str()));
        m_site->writeUsers({{palmName, "v1"}, {"OUTRO", "v2"}});
        IniProc();
        if (!frmImDadosPalm)
            qFatal("the screen did not open");
        useRecordingClock();
        m_site->presenter->clear();
        return true;
    }

    // The screen reads the local clock as usual, and the test sees each
    // reading: the order file's day is the run's first, the history entry's
    // time its second. A run that crosses midnight names the file by the
    // day it read, and so does the test.
    void useRecordingClock()
    {
        frmImDadosPalm->setClock([this] {
            const QDateTime now = QDateTime::currentDateTime();
            m_readings << now;
            return now;
        });
    }

    // A clock that always reads the same moment, for the tests that compare
    // files of the same day across runs.
    void useFixedClock()
    {
        frmImDadosPalm->setClock([this] {
            m_readings << kFixedMoment;
            return kFixedMoment;
        });
    }

    // Types the code and presses the import button, as the user does. The
    // progress strip is set first, so that a test sees whether the failure
    // path reset it.
    void importCode(const QString &code)
    {
        TfrmImDadosPalm &screen = *frmImDadosPalm;
        screen.medCdPalm->setFocus();
        screen.medCdPalm->clear();
        screen.medCdPalm->home(false);
        QTest::keyClicks(screen.medCdPalm, code);
        screen.pgbProgresso->setValue(40);
        screen.lblProgresso->setText(QStringLiteral("Importando..."));
        m_readings.clear();
        screen.sbtImportExport->click();
    }

    // The order file of the handheld for the day the last run read.
    fs::path orderFile(const std::string &name = "VENDEDOR01") const
    {
        const QString day = m_readings.value(0).date().toString(QStringLiteral("ddMMyyyy"));
        return m_site->importFolder() / (name + "_PEDIDOS_" + day.toStdString() + ".txt");
    }

    // The failure path ran: busy indicator hidden, progress strip reset.
    static bool failurePathRan()
    {
        const TfrmImDadosPalm &screen = *frmImDadosPalm;
        return screen.pgbProgresso->value() == 0 && screen.lblProgresso->text().isEmpty()
               && (!ped::host::busyIndicator() || !ped::host::busyIndicator()->isVisible());
    }

    QList<RecordedMessage> errors(const QString &text) const { return {{MessageKind::Error, text}}; }

    std::unique_ptr<ScreenSite> m_site;
    fs::path m_startFolder;
    QList<QDateTime> m_readings; // what the screen's clock gave the last run
    const QDateTime kFixedMoment{QDate(2026, 3, 14), QTime(23, 59, 59)};
};

void TstImportRun::successfulRun_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("SQLite") << "QSQLITE";
    QTest::newRow("PostgreSQL") << "QPSQL";
}

void TstImportRun::successfulRun()
{
    QFETCH(QString, driver);
    if (!open(driver))
        QSKIP("no test PostgreSQL server (run through CTest)");
    writeSampleOrders(m_site->backup("v1"));
    // What another HotSync left for another handheld is cleared as well.
    writeBytes(m_site->backup("v2") / "PED.prc", "prc");
    writeBytes(m_site->backup("v2") / "pedido.PDB", "stale");
    writeBytes(m_site->backup("v2") / "OUTRO.pdb", "kept");
    // Copies of an earlier run, in whatever case, give way to the new ones.
    writeBytes(m_site->importFolder() / "pedido.PDB", "old copy");
    writeBytes(m_site->importFolder() / "ITEMPEDIDO.pdb", "old copy");
    const QByteArray orders = readBytes(m_site->backup("v1") / "PEDIDO.pdb");
    const QByteArray items = readBytes(m_site->backup("v1") / "ITEMPEDIDO.pdb");

    QStringList backupWhenEndShows;
    m_site->presenter->onMessage = [&](const QString &) {
        for (const char *user : {"v1", "v2"})
            for (const std::string &name : namesIn(m_site->backup(user)))
                backupWhenEndShows << QString::fromStdString(user + ("/" + name));
    };
    importCode("1");

    QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Information, kEnd}}));
    QCOMPARE(backupWhenEndShows, QStringList{"v2/OUTRO.pdb"});
    QCOMPARE(frmImDadosPalm->medCdPalm->text(), QStringLiteral("001"));

    // The order file, byte for byte.
    const fs::path file = orderFile();
    QVERIFY(frmImDadosPalm->lastOutcome());
    QCOMPARE(frmImDadosPalm->lastOutcome()->orderFile, file.string());
    QCOMPARE(frmImDadosPalm->lastOutcome()->orders, std::size_t(2));
    QCOMPARE(frmImDadosPalm->lastOutcome()->items, std::size_t(3));
    QCOMPARE(readBytes(file), sampleOrderFile());

    // The copies in the import folder are the handheld's databases.
    QCOMPARE(namesIn(m_site->importFolder()),
             (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb", "VENDEDOR01_PEDIDOS.journal",
                                       file.filename().string()}));
    QCOMPARE(readBytes(m_site->importFolder() / "PEDIDO.pdb"), orders);
    QCOMPARE(readBytes(m_site->importFolder() / "ITEMPEDIDO.pdb"), items);

    // The history entry with its six arguments.
    const QList<QStringList> history = m_site->history();
    QCOMPARE(history.size(), 1);
    const QStringList entry = history.first();
    QCOMPARE(entry.mid(0, 3), (QStringList{"01", "001", kImportOk}));
    QCOMPARE(entry.mid(4), (QStringList{"1", "0"}));
    // The day for the file, then the moment of the call.
    QCOMPARE(m_readings.size(), 2);
    QCOMPARE(entry[3], m_readings[1].toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));

    // The run leaves the process in the handheld's Backup folder.
    QVERIFY(fs::equivalent(fs::current_path(), m_site->backup("v1")));
    QVERIFY(!ped::host::busyIndicator() || !ped::host::busyIndicator()->isVisible());
}

void TstImportRun::importFolderSpeltInAnotherCase()
{
    // The opening takes "PED/IMP" in any case; the run then works in that
    // folder as it is spelt on disk.
    QVERIFY(open());
    QVERIFY(frmImDadosPalm->Close());
    settle();
    fs::rename(m_site->importFolder(), m_site->palmRoot / "PED" / "imp");
    IniProc();
    QVERIFY(frmImDadosPalm);
    useRecordingClock();
    QCOMPARE(frmImDadosPalm->edtDiretorio->text(), QString::fromStdString(m_site->importFolder().string()));
    m_site->presenter->clear();
    writeSampleOrders(m_site->backup("v1"));

    importCode("001");
    QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Information, kEnd}}));
    const fs::path folder = m_site->palmRoot / "PED" / "imp";
    QCOMPARE(readBytes(folder / orderFile().filename()), sampleOrderFile());
    QCOMPARE(namesIn(folder), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb", "VENDEDOR01_PEDIDOS.journal",
                                                       orderFile().filename().string()}));
    QVERIFY(!fs::exists(m_site->importFolder()));
}

void TstImportRun::emptyOrderDatabaseStillRecordsAndClears()
{
    QVERIFY(open());
    useFixedClock();
    writeOrders(m_site->backup("v1"), {}, {item("0000000123", "0000000001", "1")});
    // A file of the same day stays as it is.
    const fs::path earlier = m_site->importFolder() / "VENDEDOR01_PEDIDOS_14032026.txt";
    writeBytes(earlier, "linha anterior\r\n");

    importCode("001");
    QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Information, kEnd}}));
    QCOMPARE(readBytes(earlier), QByteArray("linha anterior\r\n"));
    QVERIFY(frmImDadosPalm->lastOutcome());
    QCOMPARE(frmImDadosPalm->lastOutcome()->orderFile, std::string());
    QCOMPARE(frmImDadosPalm->lastOutcome()->orders, std::size_t(0));
    QCOMPARE(m_site->history().size(), 1);
    QCOMPARE(m_site->history().first()[2], kImportOk);
    QVERIFY(namesIn(m_site->backup("v1")).empty());
}

void TstImportRun::validationFailureLeavesTheScreenAlone()
{
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    const fs::path folderBefore = fs::current_path();

    importCode("9");
    QCOMPARE(m_site->presenter->messages(), errors(QStringLiteral("Palm não cadastrado.")));
    // None of the failure path: the progress strip keeps what it showed.
    QCOMPARE(frmImDadosPalm->pgbProgresso->value(), 40);
    QCOMPARE(frmImDadosPalm->lblProgresso->text(), QStringLiteral("Importando..."));
    QVERIFY(frmImDadosPalm->medCdPalm->hasFocus());
    QCOMPARE(fs::current_path(), folderBefore);
    QVERIFY(namesIn(m_site->importFolder()).empty());
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::missingItemDatabaseAfterTheOrdersWereCopied()
{
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    fs::remove(m_site->backup("v1") / "ITEMPEDIDO.pdb");
    writeBytes(m_site->importFolder() / "ITEMPEDIDO.pdb", "copy of an earlier run");

    importCode("001");
    QCOMPARE(m_site->presenter->messages(), errors(kNotFile));
    QVERIFY(failurePathRan());
    // The orders were copied already; the earlier item copy is neither
    // deleted nor replaced; nothing was loaded, written or recorded.
    QCOMPARE(readBytes(m_site->importFolder() / "PEDIDO.pdb"), readBytes(m_site->backup("v1") / "PEDIDO.pdb"));
    QCOMPARE(readBytes(m_site->importFolder() / "ITEMPEDIDO.pdb"), QByteArray("copy of an earlier run"));
    QCOMPARE(namesIn(m_site->importFolder()), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QCOMPARE(namesIn(m_site->backup("v1")), std::vector<std::string>{"PEDIDO.pdb"});
    QVERIFY(m_site->history().isEmpty());
    QVERIFY(fs::equivalent(fs::current_path(), m_site->backup("v1")));
}

void TstImportRun::backupFolderThatIsTheImportFolder()
{
    QVERIFY(open());
    // The user's Backup folder leads to the import folder itself, spelt in
    // another case: copying would delete the only copy of the orders.
    fs::remove_all(m_site->backup("v1"));
    fs::rename(m_site->importFolder(), m_site->palmRoot / "PED" / "IMP");
    fs::create_directory_symlink(m_site->palmRoot / "PED" / "IMP", m_site->backup("v1"));
    writeSampleOrders(m_site->backup("v1"));
    const QByteArray orders = readBytes(m_site->backup("v1") / "PEDIDO.pdb");

    importCode("001");
    QCOMPARE(m_site->presenter->texts(), QStringList{kDirNUtil});
    QVERIFY(failurePathRan());
    QCOMPARE(namesIn(m_site->palmRoot / "PED" / "IMP"), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QCOMPARE(readBytes(m_site->palmRoot / "PED" / "IMP" / "PEDIDO.pdb"), orders);
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::failedCopyShowsTheSystemsText_data()
{
    QTest::addColumn<bool>("fileSizeLimit"); // else a folder stands where the copy should go
    QTest::addColumn<int>("errnum");
    QTest::addColumn<QString>("osText");     // empty: whatever the system says for errnum
    QTest::newRow("folder in the way") << false << int(EISDIR) << QString();
    // Past the process's file size limit, as on a full disk: the system's
    // words in Portuguese, whatever the locale.
    QTest::newRow("file too large") << true << int(EFBIG) << QStringLiteral("Arquivo muito grande");
}

void TstImportRun::failedCopyShowsTheSystemsText()
{
    QFETCH(bool, fileSizeLimit);
    QFETCH(int, errnum);
    QFETCH(QString, osText);
    if (osText.isEmpty())
        osText = QString::fromStdString(ped::osErrorText(errnum));
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    if (fileSizeLimit) {
        // Writing past the limit fails with EFBIG once SIGXFSZ is ignored.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit before = limit;
        limit.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        importCode("001");
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
    } else {
        fs::create_directories(m_site->importFolder() / "PEDIDO.pdb");
        importCode("001");
    }

    // The operating system's words for the failed copy, and the two files.
    const fs::path from = m_site->backup("v1") / "PEDIDO.pdb";
    const fs::path to = m_site->importFolder() / "PEDIDO.pdb";
    const QStringList texts = m_site->presenter->texts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().startsWith(QStringLiteral("Não foi possível copiar \"%1\" para \"%2\": %3. ")
                                          .arg(QString::fromStdString(from.string()),
                                               QString::fromStdString(to.string()), osText)),
             qPrintable(texts.first()));
    // What to do, and where.
    QVERIFY2(texts.first().contains(QString::fromStdString(m_site->importFolder().string())), qPrintable(texts.first()));
    QCOMPARE(m_site->presenter->messages().first().kind, MessageKind::Error);
    QVERIFY(failurePathRan());
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::unreadableDatabaseStopsWithNothingLost_data()
{
    QTest::addColumn<bool>("orders");   // which database is spoilt: the orders, or the items
    QTest::addColumn<QString>("named"); // what the error names
    QTest::addColumn<QString>("why");
    QTest::newRow("order record cut short") << true << "banco de dados PEDIDO.pdb" << "registro 2";
    QTest::newRow("item database of another creator") << false << "banco de dados ITEMPEDIDO" << "XXXX";
}

void TstImportRun::unreadableDatabaseStopsWithNothingLost()
{
    QFETCH(bool, orders);
    QFETCH(QString, named);
    QFETCH(QString, why);
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    const fs::path spoilt = m_site->backup("v1") / (orders ? "PEDIDO.pdb" : "ITEMPEDIDO.pdb");
    if (orders) {
        // The last record loses its final byte: its last text has no end.
        QByteArray bytes = readBytes(spoilt);
        bytes.chop(1);
        writeBytes(spoilt, bytes.toStdString());
    } else {
        ped::PdbBuildOptions options;
        options.creator = "XXXX";
        ped::writePdbFile(spoilt, ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(),
                                                {item("0000000123", "0000000001", "1")}, options));
    }

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    QVERIFY2(shown.text.contains(named) && shown.text.contains(why), qPrintable(shown.text));
    QVERIFY(failurePathRan());
    // No order file, no history entry, and the orders still wait in the
    // Backup folder for the next HotSync's import.
    QCOMPARE(namesIn(m_site->importFolder()), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::oversizeDatabaseIsNotCopied_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("orders") << "PEDIDO.pdb";
    QTest::newRow("items") << "ITEMPEDIDO.pdb";
}

// A database larger than any handheld writes is refused before either is
// copied: its size is named, nothing reaches the import folder, and the
// Backup folder keeps both. (A sparse file: no 256 MiB are written.)
void TstImportRun::oversizeDatabaseIsNotCopied()
{
    QFETCH(QString, database);
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    const fs::path huge = m_site->backup("v1") / database.toStdString();
    const std::uintmax_t size = ped::pdb::kMaxFileBytes + 1;
    fs::resize_file(huge, size);

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    QVERIFY2(shown.text.contains(database) && shown.text.contains(QString::number(size) + " bytes")
                 && shown.text.contains("256 MiB"),
             qPrintable(shown.text));
    QVERIFY(failurePathRan());
    QVERIFY(namesIn(m_site->importFolder()).empty());
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QCOMPARE(fs::file_size(huge), size);
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::handheldNameThatCannotBeAFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("separator") << "VEND/01";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("backslash") << "VEND\\01";
    // Shown as the clerk knows the name, not as its Windows-1252 bytes.
    QTest::newRow("accented name") << QStringLiteral("JOÃO/01");
}

void TstImportRun::handheldNameThatCannotBeAFileName()
{
    QFETCH(QString, name);
    // The HotSync user's name is the Windows-1252 bytes of the handheld's.
    QVERIFY(open(QStringLiteral("QSQLITE"), name.toLatin1().toStdString()));
    writeSampleOrders(m_site->backup("v1"));

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    QVERIFY2(shown.text.contains(QStringLiteral("\"%1\"").arg(name)), qPrintable(shown.text));
    QVERIFY(failurePathRan());
    // Refused before anything was copied.
    QVERIFY(namesIn(m_site->importFolder()).empty());
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QVERIFY(m_site->history().isEmpty());
}

void TstImportRun::refusedHistoryThenImportingAgainWritesOnce()
{
    QVERIFY(open());
    useFixedClock(); // both runs of the same day
    writeSampleOrders(m_site->backup("v1"));
    // The very bytes, to bring the same HotSync back later (a new build of
    // the databases would carry another creation time).
    const QByteArray hotSyncOrders = readBytes(m_site->backup("v1") / "PEDIDO.pdb");
    const QByteArray hotSyncItems = readBytes(m_site->backup("v1") / "ITEMPEDIDO.pdb");
    const QString reason = QStringLiteral("Histórico do palm bloqueado");
    QSqlQuery trigger(m_site->db().db());
    QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON HISTORICO_PALM"
                                        " BEGIN SELECT RAISE(ABORT, '%1'); END")
                             .arg(reason)));

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage refused = m_site->presenter->messages().first();
    QCOMPARE(refused.kind, MessageKind::Error);
    // The server's reason, where the orders are, and that importing again
    // is safe.
    for (const QString &said : {reason, QString::fromStdString(orderFile().string()),
                                QStringLiteral("Importar de novo é seguro")})
        QVERIFY2(refused.text.contains(said), qPrintable(refused.text));
    QVERIFY(failurePathRan());
    // The file is written; the Backup folder keeps the databases.
    const QByteArray once = sampleOrderFile();
    QCOMPARE(readBytes(orderFile()), once);
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
    QVERIFY(m_site->history().isEmpty());

    // Importing again, the server willing: the orders are not written twice,
    // the clerk is told so, the history is recorded and the Backup cleared.
    QVERIFY(trigger.exec(QStringLiteral("DROP TRIGGER recusa")));
    m_site->presenter->clear();
    importCode("001");
    QCOMPARE(m_site->presenter->messages(),
             QList<RecordedMessage>({{MessageKind::Information,
                                      QStringLiteral("Os pedidos deste HotSync já estavam no arquivo %1 (2 pedido(s), "
                                                     "3 item(ns)), gravados por uma importação anterior: não foram "
                                                     "gravados de novo.")
                                          .arg(QString::fromStdString(orderFile().string()))},
                                     {MessageKind::Information, kEnd}}));
    QCOMPARE(readBytes(orderFile()), once);
    QVERIFY(frmImDadosPalm->lastOutcome());
    QVERIFY(frmImDadosPalm->lastOutcome()->alreadyWritten);
    QCOMPARE(m_site->history().size(), 1);
    QVERIFY(namesIn(m_site->backup("v1")).empty());

    // The same HotSync brought back once more (the handheld synchronised
    // again with nothing new): written nowhere, recorded once still.
    writeBytes(m_site->backup("v1") / "PEDIDO.pdb", hotSyncOrders.toStdString());
    writeBytes(m_site->backup("v1") / "ITEMPEDIDO.pdb", hotSyncItems.toStdString());
    m_site->presenter->clear();
    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 2);
    QCOMPARE(readBytes(orderFile()), once);
    QCOMPARE(m_site->history().size(), 1);
}

void TstImportRun::unreachableServerKeepsTheOrders()
{
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    // The server goes away after the screen connected.
    m_site->server().terminate();
    QVERIFY(m_site->server().process().waitForFinished(20000));

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    QVERIFY2(shown.text.contains(QString::number(m_site->config().serverPort)), qPrintable(shown.text));
    QVERIFY(failurePathRan());
    QCOMPARE(readBytes(orderFile()), sampleOrderFile());
    QCOMPARE(namesIn(m_site->backup("v1")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb"}));
}

// A HotSync Backup folder holding one name in two spellings: which file
// holds the handheld's orders cannot be told. The run stops before it copies
// anything, names the files, and every file stays where it was.
void TstImportRun::twinSpellingsStopTheRunBeforeCopying_data()
{
    QTest::addColumn<QString>("twin");        // the second spelling, beside the sample orders
    QTest::addColumn<QStringList>("named");   // what the message must name

    QTest::newRow("PEDIDO.pdb beside pedido.PDB") << "v1/Backup/pedido.PDB"
                                                  << QStringList{"\"PEDIDO.pdb\", \"pedido.PDB\""};
    QTest::newRow("ITEMPEDIDO.pdb beside ItemPedido.pdb")
        << "v1/Backup/ItemPedido.pdb" << QStringList{"\"ITEMPEDIDO.pdb\", \"ItemPedido.pdb\""};
    QTest::newRow("PED.prc twins") << "v1/Backup/PED.prc|v1/Backup/ped.PRC"
                                   << QStringList{"\"PED.prc\", \"ped.PRC\""};
    QTest::newRow("both databases twice") << "v1/Backup/pedido.pdb|v1/Backup/itempedido.pdb"
                                          << QStringList{"\"PEDIDO.pdb\", \"pedido.pdb\"",
                                                         "\"ITEMPEDIDO.pdb\", \"itempedido.pdb\""};
    QTest::newRow("two Backup folders") << "v1/backup/PEDIDO.pdb|v1/backup/ITEMPEDIDO.pdb"
                                        << QStringList{"\"Backup\", \"backup\""};
    QTest::newRow("two HotSync users of the handheld's name") << "users:vendedor01"
                                                              << QStringList{"mais de um usuário do HotSync"};
}

void TstImportRun::twinSpellingsStopTheRunBeforeCopying()
{
    QFETCH(QString, twin);
    QFETCH(QStringList, named);
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    if (twin.startsWith("users:")) {
        m_site->writeUsers({{"VENDEDOR01", "v1"}, {"OUTRO", "v2"}, {twin.mid(6).toStdString(), "v3"}});
        writeSampleOrders(m_site->backup("v3"));
    } else {
        // Other orders than the sample's, so that a copy of them would show.
        for (const QString &file : twin.split('|'))
            writeBytes(m_site->desktop / file.toStdString(), "the other spelling's orders");
    }
    std::map<std::string, QByteArray> before;
    for (const auto &e : fs::recursive_directory_iterator(m_site->desktop))
        before[e.path().string()] = e.is_regular_file() ? readBytes(e.path()) : QByteArray("(folder)");

    importCode("001");
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, MessageKind::Error);
    for (const QString &n : named)
        QVERIFY2(shown.text.contains(n), qPrintable(shown.text));
    QVERIFY(failurePathRan());
    // Nothing copied, nothing written or recorded, nothing deleted anywhere.
    QVERIFY(namesIn(m_site->importFolder()).empty());
    QVERIFY(m_site->history().isEmpty());
    std::map<std::string, QByteArray> after;
    for (const auto &e : fs::recursive_directory_iterator(m_site->desktop))
        after[e.path().string()] = e.is_regular_file() ? readBytes(e.path()) : QByteArray("(folder)");
    QVERIFY(after == before);
}

// Another handheld's Backup folder holds its orders in two spellings: this
// handheld's import goes through, and the clean-up after it leaves that
// folder's order files, all of them.
void TstImportRun::twinsOfAnotherHandheldSurviveTheCleanUp()
{
    QVERIFY(open());
    writeSampleOrders(m_site->backup("v1"));
    writeBytes(m_site->backup("v2") / "PEDIDO.pdb", "3 orders");
    writeBytes(m_site->backup("v2") / "pedido.PDB", "1,500 orders");
    writeBytes(m_site->backup("v2") / "ITEMPEDIDO.pdb", "their items");

    importCode("001");
    QCOMPARE(m_site->presenter->messages(), QList<RecordedMessage>({{MessageKind::Information, kEnd}}));
    QCOMPARE(readBytes(orderFile()), sampleOrderFile());
    QVERIFY(namesIn(m_site->backup("v1")).empty());
    QCOMPARE(namesIn(m_site->backup("v2")), (std::vector<std::string>{"ITEMPEDIDO.pdb", "PEDIDO.pdb", "pedido.PDB"}));
    QCOMPARE(readBytes(m_site->backup("v2") / "PEDIDO.pdb"), QByteArray("3 orders"));
    QCOMPARE(readBytes(m_site->backup("v2") / "pedido.PDB"), QByteArray("1,500 orders"));
}


// Every way a run ends, started by Enter in the code box or on the import
// button: one message, then the focus in the code box with its text
// selected, so that the next code typed replaces it.
void TstImportRun::enterImportsAndTheFocusComesBack_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("fromTheCodeBox"); // else Tab to the import button, Enter there
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("codeAfter");
    const struct {
        const char *name, *code, *situation;
        QString message;
        const char *codeAfter;
    } ends[] = {
        {"imported", "1", "orders", kEnd, "001"},
        {"no code", "", "orders", kPalmInf, ""},
        {"unregistered code", "9", "orders", kPalmNCad, "009"},
        {"no HotSync user", "2", "orders", kPalmNCadUser, "002"},
        {"no HotSync yet", "1", "empty Backup", kNotFile, "001"},
        {"copy failed", "001", "folder in the way", QString(), "001"},
    };
    for (const auto &end : ends)
        for (bool fromTheCodeBox : {true, false})
            QTest::addRow("%s, Enter %s", end.name, fromTheCodeBox ? "in the code box" : "on the button")
                << end.code << end.situation << fromTheCodeBox << end.message << end.codeAfter;
}

void TstImportRun::enterImportsAndTheFocusComesBack()
{
    QFETCH(QString, code);
    QFETCH(QString, situation);
    QFETCH(bool, fromTheCodeBox);
    QFETCH(QString, message);
    QFETCH(QString, codeAfter);
    QVERIFY(open());
    m_site->addPalm("002", QStringLiteral("SEM USUARIO"));
    if (situation != QLatin1String("empty Backup"))
        writeSampleOrders(m_site->backup("v1"));
    if (situation == QLatin1String("folder in the way"))
        fs::create_directories(m_site->importFolder() / "PEDIDO.pdb");

    TfrmImDadosPalm &screen = *frmImDadosPalm;
    QLineEdit *box = screen.medCdPalm;
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, code);
    if (!fromTheCodeBox) {
        QTest::keyClick(box, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen.sbtImportExport));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // The run ran to its one closing message.
    QCOMPARE(m_site->presenter->messages().size(), 1);
    const RecordedMessage shown = m_site->presenter->messages().first();
    QCOMPARE(shown.kind, message == kEnd ? MessageKind::Information : MessageKind::Error);
    if (!message.isEmpty())
        QCOMPARE(shown.text, message);
    QCOMPARE(fs::exists(orderFile()), message == kEnd);

    // Back in the code box, all of it selected: the next code replaces it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(box));
    QCOMPARE(box->text(), codeAfter);
    QCOMPARE(box->selectionStart(), 0);
    QCOMPARE(box->selectedText().trimmed(), codeAfter); // the mask's blank places are selected too
    QTest::keyClicks(box, "5");
    QCOMPARE(box->text(), QStringLiteral("5"));
}

// After a run, the host's status bar says what went into which file, and
// keeps saying it through the refusals that follow; while the server has
// not recorded that import's history, it says so too, until a run records
// it.
void TstImportRun::statusLineAfterARun_data()
{
    QTest::addColumn<QStringList>("runs"); // each run: what the HotSync left, or how the run was started
    QTest::addColumn<QString>("expected"); // %1: the order file
    QTest::addColumn<int>("recorded");     // history rows on the server after the runs
    const QString written = QStringLiteral("Última importação: 2 pedidos e 3 itens gravados em %1.");
    const QString owed = written
                         + QStringLiteral(" Histórico pendente: o servidor de aplicação ainda não o registrou; "
                                          "importe o palm 001 de novo quando o servidor responder.");
    const QString again = QStringLiteral(
        "Última importação: este HotSync (2 pedidos e 3 itens) já estava em %1; nada foi gravado de novo.");
    QTest::newRow("orders written") << QStringList{"sample"} << written << 1;
    QTest::newRow("one order, one item") << QStringList{"one"}
                                         << "Última importação: 1 pedido e 1 item gravados em %1." << 1;
    QTest::newRow("same HotSync again") << QStringList{"sample", "sample"} << again << 1;
    QTest::newRow("no order") << QStringList{"none"}
                              << "Última importação: nenhum pedido no palm; nenhum arquivo de pedidos foi gravado."
                              << 1;
    QTest::newRow("nothing yet") << QStringList{"nothing"} << "" << 0;
    // Enter once more after a success: "acione o HotSync", and the line stays.
    QTest::newRow("a refusal after a run keeps its line") << QStringList{"sample", "nothing"} << written << 1;
    QTest::newRow("refusals of every kind after a run")
        << QStringList{"sample", "no code", "code 009", "nothing"} << written << 1;
    QTest::newRow("history refused") << QStringList{"refused sample"} << owed << 0;
    QTest::newRow("history refused, then refusals")
        << QStringList{"refused sample", "no code", "code 009"} << owed << 0;
    QTest::newRow("history refused, then refused again") << QStringList{"refused sample", "refused again"} << owed
                                                         << 0;
    QTest::newRow("history refused, then recorded by the next run")
        << QStringList{"refused sample", "again"} << again << 1;
    QTest::newRow("history refused, then a run that finds no HotSync records it")
        << QStringList{"refused sample", "emptied"} << written << 1;
}

void TstImportRun::statusLineAfterARun()
{
    QFETCH(QStringList, runs);
    QFETCH(QString, expected);
    QFETCH(int, recorded);
    QVERIFY(open());
    useFixedClock();
    // The same HotSync twice is the same bytes twice.
    writeSampleOrders(m_site->backup("v1"));
    const QByteArray sampleOrders = readBytes(m_site->backup("v1") / "PEDIDO.pdb");
    const QByteArray sampleItems = readBytes(m_site->backup("v1") / "ITEMPEDIDO.pdb");
    fs::remove_all(m_site->backup("v1"));
    fs::create_directories(m_site->backup("v1"));
    for (QString run : runs) {
        const bool refused = run.startsWith(QLatin1String("refused "));
        if (refused) {
            run.remove(0, 8);
            m_site->refuseHistories(true);
        }
        QString code = QStringLiteral("001");
        if (run == QLatin1String("sample")) {
            writeBytes(m_site->backup("v1") / "PEDIDO.pdb", sampleOrders.toStdString());
            writeBytes(m_site->backup("v1") / "ITEMPEDIDO.pdb", sampleItems.toStdString());
        } else if (run == QLatin1String("one")) {
            writeOrders(m_site->backup("v1"), {order("0000000200", std::nullopt, "")},
                        {item("0000000200", "0000000001", "1")});
        } else if (run == QLatin1String("none")) {
            writeOrders(m_site->backup("v1"), {}, {});
        } else if (run == QLatin1String("no code")) {
            code.clear();
        } else if (run == QLatin1String("code 009")) {
            code = QStringLiteral("009");
        } else if (run == QLatin1String("nothing") || run == QLatin1String("emptied")) {
            fs::remove_all(m_site->backup("v1"));
            fs::create_directories(m_site->backup("v1"));
        } // "again": what the last run left in the Backup folder
        m_site->presenter->clear();
        importCode(code);
        if (refused)
            m_site->refuseHistories(false);
    }
    // The day's file of the fixed clock: the last run may have stopped
    // before it read the clock.
    const fs::path dayFile = m_site->importFolder()
                             / ("VENDEDOR01_PEDIDOS_" + kFixedMoment.date().toString("ddMMyyyy").toStdString() + ".txt");
    if (expected.contains(QLatin1String("%1")))
        expected = expected.arg(QString::fromStdString(dayFile.string()));
    QCOMPARE(ped::host::StatusText(), expected);
    // What the line says of the history, the server says too.
    QCOMPARE(m_site->history().size(), recorded);
}

// The same with the host's real message box, closed by Enter as the clerk
// does: the box gives the focus back, and it lands in the code box.
void TstImportRun::realMessageBoxGivesTheFocusBack()
{
    QVERIFY(open());
    ped::host::setPresenter(std::make_shared<ped::host::DialogPresenter>());
    QVERIFY(QTest::qWaitForWindowActive(&m_site->window));
    TfrmImDadosPalm &screen = *frmImDadosPalm;
    screen.medCdPalm->setFocus();
    QTest::keyClicks(screen.medCdPalm, "1");
    QTest::keyClick(screen.medCdPalm, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen.sbtImportExport));

    // No HotSync yet: "acione o HotSync", closed with Enter.
    QString shown;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, &closer, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    closer.start();
    QTest::keyClick(screen.sbtImportExport, Qt::Key_Return);
    closer.stop();
    ped::host::setPresenter(m_site->presenter);
    QCOMPARE(shown, kNotFile);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen.medCdPalm));
    QCOMPARE(screen.medCdPalm->selectedText(), QStringLiteral("001"));
}

void TstImportRun::relativeFoldersOfTheSettingsOutliveTheRun_data()
{
    // Written relative to the configuration folder, where the site keeps
    // the Palm root folder ("palm") and the Palm Desktop folder ("desktop").
    QTest::addColumn<QString>("palmDir");
    QTest::addColumn<QString>("desktopPath");
    QTest::newRow("plain names") << "palm" << "desktop";
    QTest::newRow("dotted, trailing slash") << "./palm/" << "./desktop/";
    // "<up>": the configuration folder's own name, reached from its parent.
    QTest::newRow("through the parent") << "../<up>/palm" << "desktop";
}

// An import leaves the process in the handheld's Backup folder: the next
// opening and the next run must still find the folders the settings name.
void TstImportRun::relativeFoldersOfTheSettingsOutliveTheRun()
{
    QFETCH(QString, palmDir);
    QFETCH(QString, desktopPath);
    QVERIFY(open());
    const fs::path configFolder = m_site->config().folder.toStdString();
    palmDir.replace(QStringLiteral("<up>"), QString::fromStdString(configFolder.filename().string()));
    m_site->setPalmDir(palmDir);
    ped::host::writeSettingsValue(m_site->config(), QLatin1String(ped::host::kPalmDesktopKey),
                                  QLatin1String(ped::host::kPalmDesktopPathValue), desktopPath);

    const QString importFolder = QString::fromStdString((m_site->palmRoot / "PED" / "Imp").string());
    for (int run = 1; run <= 2; ++run) {
        frmImDadosPalm->Close();
        settle();
        m_site->presenter->clear();
        IniProc();
        QVERIFY2(frmImDadosPalm, qPrintable(m_site->presenter->textsOf(MessageKind::Error).join('\n')));
        QCOMPARE(frmImDadosPalm->edtDiretorio->text(), importFolder);
        QCOMPARE(stPathImp, importFolder + QLatin1Char('/'));
        useRecordingClock();
        m_site->presenter->clear();

        // Each run a HotSync of its own, with an order of its own.
        const std::string nr = "000000020" + std::to_string(run);
        writeOrders(m_site->backup("v1"), {order(nr, std::nullopt, "RUN")}, {item(nr, "0000000001", "1")});
        importCode("001");
        QCOMPARE(m_site->presenter->textsOf(MessageKind::Error), QStringList());
        QCOMPARE(m_site->presenter->textsOf(MessageKind::Information), QStringList{kEnd});
        QVERIFY(fs::equivalent(fs::current_path(), m_site->backup("v1")));
        QVERIFY(namesIn(m_site->backup("v1")).empty());
        QCOMPARE(m_site->history().size(), run);
    }
}

QTEST_MAIN(TstImportRun)
#include "tst_import_run.moc"
