// The import run without Qt's widgets: a small fake screen records what the
// run asks of it, over real Backup and import folders, so the order of the
// steps (validation, copy, load, file, history, clean-up, closing message)
// and every failure path are pinned in milliseconds.
#include "import/batch_id.h"
#include "import/import_run.h"
#include "import/order_components.h"
#include "import/pdb_writer.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ped::Date;
using ped::PdbRow;

namespace {

// What the fake's endWithError throws: the operation ended after its message.
struct Ended : std::runtime_error {
    using std::runtime_error::runtime_error;
};

PdbRow order(const std::string &number)
{
    return {std::string("1"), number, std::string("4567"), std::string(), std::string(), std::string(),
            std::string("09/12/2025"), std::optional<Date>(Date{2025, 12, 15}), std::string(), std::string("NOTA"),
            std::string(), std::string("0012"), std::string(), std::string("00030"), std::string(), std::string("P"),
            std::string("01"), std::string()};
}

PdbRow item(const std::string &number)
{
    return {std::string("1"), number, std::string("0000000001"), std::string("0000000789"), std::string(),
            std::string("2.000"), std::string("15.90"), std::string("0.00"), std::string("CX"), std::string()};
}

// The screen as the run sees it, with its steps written to `log`.
class FakeScreen : public ped::ImportRunScreen {
public:
    explicit FakeScreen(const fs::path &root)
        : backup(root / "desktop/v1/Backup/")
        , import(root / "palm/PED/Imp")
    {
        fs::create_directories(backup);
        fs::create_directories(import);
    }

    std::vector<std::string> log;
    std::function<void()> onValidate;      // throws to fail the validation
    std::function<void()> onRecordHistory; // throws to fail the history call
    std::vector<ped::HistoryCall> history;
    std::vector<std::string> toldLate;
    ped::CopiedFiles cleared;
    fs::path backup;
    fs::path import;

    void validateHandheld() override
    {
        log.push_back("validate");
        if (onValidate)
            onValidate();
    }
    std::string handheldName() const override { return "VENDEDOR01"; }
    std::string handheldCode() const override { return "001"; }
    std::string importFolder() const override { return import.string(); }
    std::string importFolderWithSeparator() const override { return import.string() + "/"; }
    std::string branch() const override { return "01"; }
    std::string backupFolderOf(const std::string &name) override
    {
        log.push_back("backup folder of " + name);
        return backup.string();
    }
    void clearBackupFolders(const ped::CopiedFiles &copied) override
    {
        log.push_back("clean-up");
        cleared = copied;
    }
    ped::TPDBDataSet &orderDatabase() override { return pdsPedido; }
    ped::TPDBDataSet &itemDatabase() override { return pdsItemPedido; }
    ped::TClientDataSet &orderTable() override { return cdsPedido; }
    ped::TClientDataSet &itemTable() override { return cdsItemPedido; }
    std::string message(const std::string &key) const override { return "<" + key + ">"; }
    [[noreturn]] void endWithError(const std::string &text) override
    {
        log.push_back("error: " + text);
        throw Ended(text);
    }
    void showInformation(const std::string &key) override { log.push_back("information " + key); }
    void tellAlreadyWritten(const ped::OrderFileOutcome &outcome) override
    {
        log.push_back("already in " + fs::path(outcome.orderFile).filename().string());
    }
    ped::DateTime now() const override { return {Date{2025, 12, 9}, 10, 30, 0}; }
    std::string shortDatePattern() const override { return "dd/MM/yyyy"; }
    void showRecordingIndicator() override { log.push_back("indicator on"); }
    void hideBusyIndicator() override { log.push_back("indicator off"); }
    void tellHistoryRecordedLate(const ped::HistoryCall &call, long long entry) override
    {
        log.push_back("told late " + call.batch.substr(0, 4) + " " + std::to_string(entry));
        toldLate.push_back(call.batch);
    }
    long long recordHistory(const ped::HistoryCall &entry, const ped::OrderFileOutcome &written) override
    {
        log.push_back("history " + entry.batch.substr(0, 4) + " after "
                      + (written.orderFile.empty() ? std::string("no file")
                                                   : fs::path(written.orderFile).filename().string()));
        // Every call the run made, answered or not.
        history.push_back(entry);
        if (onRecordHistory)
            onRecordHistory();
        return 100 + static_cast<long long>(history.size());
    }
    void repaintScreen() override { log.push_back("repaint"); }
    void resetProgress() override { log.push_back("progress reset"); }
    void bringToFront() override { log.push_back("to front"); }

    ped::TPDBDataSet pdsPedido{"PEDIDO.pdb", "PEDIDO", ped::pedidoPdbFields()};
    ped::TPDBDataSet pdsItemPedido{"ITEMPEDIDO.pdb", "ITEMPEDIDO", ped::itemPedidoPdbFields()};
    ped::TClientDataSet cdsPedido{"cdsPedido", ped::pedidoTableFields()};
    ped::TClientDataSet cdsItemPedido{"cdsItemPedido", ped::itemPedidoTableFields()};

    void hotSync(const std::vector<PdbRow> &orders, const std::vector<PdbRow> &items)
    {
        ped::writePdbFile(backup / "PEDIDO.pdb", ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), orders));
        ped::writePdbFile(backup / "ITEMPEDIDO.pdb", ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(), items));
    }
    fs::path dayFile() const { return import / "VENDEDOR01_PEDIDOS_09122025.txt"; }
};

// The first digits of the batch identity of what lies in the Backup folder.
std::string key4(const FakeScreen &screen)
{
    const auto hashOfFile = [](const fs::path &file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return ped::hashOf(bytes);
    };
    return ped::batchIdOf(hashOfFile(screen.backup / "PEDIDO.pdb"), hashOfFile(screen.backup / "ITEMPEDIDO.pdb"))
        .substr(0, 4);
}

std::uintmax_t sizeOf(const fs::path &file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

} // namespace

class TstImportRunSteps : public QObject {
    Q_OBJECT
private slots:
    void stepsOfARun();
    void theSameHotSyncAgainIsWrittenOnce();
    void owedHistoryIsSentByTheNextImport_data();
    void owedHistoryIsSentByTheNextImport();
    void failurePaths_data();
    void failurePaths();
};

// Validation, the copies, the loads, the file, the history under the
// indicator, the clean-up of exactly what was copied, the closing message.
void TstImportRunSteps::stepsOfARun()
{
    QTemporaryDir tmp;
    FakeScreen screen(tmp.path().toStdString());
    screen.hotSync({order("0000000123"), order("0000000124")}, {item("0000000123"), item("0000000124")});
    const std::string key = key4(screen);

    const ped::ImportOutcome outcome = ped::runImport(screen);
    const std::vector<std::string> expected = {
        "validate", "backup folder of VENDEDOR01", "repaint", "indicator on",
        "history " + key + " after VENDEDOR01_PEDIDOS_09122025.txt", "indicator off", "clean-up", "information END"};
    QCOMPARE(screen.log, expected);
    QCOMPARE(outcome.orderFile, screen.dayFile().string());
    QCOMPARE(outcome.orders, std::size_t(2));
    QCOMPARE(outcome.items, std::size_t(2));
    QVERIFY(!outcome.alreadyWritten);
    QCOMPARE(outcome.historyEntry, 101LL);
    QCOMPARE(outcome.earlierHistoriesSent, std::size_t(0));
    QCOMPARE(sizeOf(screen.dayFile()), std::uintmax_t(2 * (476 + 78)));

    // The history call: the entry's arguments, and a key for the batch from
    // this handheld.
    QCOMPARE(screen.history.size(), std::size_t(1));
    const ped::HistoryCall &entry = screen.history.front();
    QCOMPARE(entry.branch, std::string("01"));
    QCOMPARE(entry.palmCode, std::string("001"));
    QCOMPARE(entry.message, std::string("<Import_Ok>"));
    QVERIFY(entry.dateTime == (ped::DateTime{Date{2025, 12, 9}, 10, 30, 0}));
    QCOMPARE(entry.key, ped::historyKeyOf(entry.batch, "01", "001"));
    QVERIFY(entry.key != entry.batch);

    // The clean-up is handed the two databases as they were copied.
    QCOMPARE(screen.cleared.size(), std::size_t(2));
    QCOMPARE(screen.cleared[0].source.filename().string(), std::string("PEDIDO.pdb"));
    QCOMPARE(screen.cleared[1].source.filename().string(), std::string("ITEMPEDIDO.pdb"));
    QVERIFY(screen.cleared[0].identity == *ped::fileIdentity(screen.backup / "PEDIDO.pdb"));
}

// The history failed after the file was written: the same HotSync
// imported again writes nothing, says so, and sends the entry kept in the
// journal (same key, same time); a third import finds nothing owed and
// calls nobody.
void TstImportRunSteps::theSameHotSyncAgainIsWrittenOnce()
{
    QTemporaryDir tmp;
    FakeScreen screen(tmp.path().toStdString());
    screen.hotSync({order("0000000123")}, {item("0000000123")});
    screen.onRecordHistory = [] { throw std::runtime_error("servidor fora do ar"); };
    QVERIFY_THROWS_EXCEPTION(std::exception, ped::runImport(screen));
    const auto size = sizeOf(screen.dayFile());
    QVERIFY(size > 0);
    screen.onRecordHistory = nullptr;
    screen.log.clear();

    const ped::ImportOutcome again = ped::runImport(screen);
    QVERIFY(again.alreadyWritten);
    QCOMPARE(again.orders, std::size_t(1));
    QCOMPARE(sizeOf(screen.dayFile()), size);
    const std::vector<std::string> expected = {
        "validate", "backup folder of VENDEDOR01", "repaint", "already in VENDEDOR01_PEDIDOS_09122025.txt",
        "indicator on", "history " + key4(screen) + " after VENDEDOR01_PEDIDOS_09122025.txt", "indicator off",
        "clean-up", "information END"};
    QCOMPARE(screen.log, expected);
    QCOMPARE(screen.history.size(), std::size_t(2));
    QVERIFY(screen.history[0] == screen.history[1]);
    QCOMPARE(again.historyEntry, 102LL);

    screen.log.clear();
    const ped::ImportOutcome third = ped::runImport(screen);
    QCOMPARE(third.historyEntry, 102LL);
    QCOMPARE(screen.history.size(), std::size_t(2));
    QVERIFY(std::find(screen.log.begin(), screen.log.end(), "indicator on") == screen.log.end());
}

// An import whose history the server never acknowledged: the handheld's
// next import sends it from the journal, with its key and its time, before
// its own entry, and even when there is no HotSync to import at all.
void TstImportRunSteps::owedHistoryIsSentByTheNextImport_data()
{
    QTest::addColumn<bool>("newHotSync"); // else the Backup folder is empty

    QTest::newRow("with a new HotSync") << true;
    QTest::newRow("nothing to import") << false;
}

void TstImportRunSteps::owedHistoryIsSentByTheNextImport()
{
    QFETCH(bool, newHotSync);
    QTemporaryDir tmp;
    FakeScreen screen(tmp.path().toStdString());
    screen.hotSync({order("0000000123")}, {item("0000000123")});
    const std::string firstBatch = key4(screen);
    screen.onRecordHistory = [] { throw std::runtime_error("servidor fora do ar"); };
    QVERIFY_THROWS_EXCEPTION(std::exception, ped::runImport(screen));
    const ped::HistoryCall owed = screen.history.empty() ? ped::HistoryCall{} : screen.history.front();
    screen.history.clear();
    screen.onRecordHistory = nullptr;
    screen.log.clear();

    // The first HotSync's databases are gone either way.
    fs::remove(screen.backup / "PEDIDO.pdb");
    fs::remove(screen.backup / "ITEMPEDIDO.pdb");
    if (newHotSync) {
        screen.hotSync({order("0000000200")}, {item("0000000200")});
        const ped::ImportOutcome outcome = ped::runImport(screen);
        QCOMPARE(outcome.earlierHistoriesSent, std::size_t(1));
        QCOMPARE(screen.history.size(), std::size_t(2));
        QCOMPARE(outcome.historyEntry, 102LL);
    } else {
        QVERIFY_THROWS_EXCEPTION(Ended, ped::runImport(screen));
        QCOMPARE(screen.history.size(), std::size_t(1));
        QCOMPARE(screen.log.back(), std::string("to front"));
        QVERIFY(std::find(screen.log.begin(), screen.log.end(), "error: <Not_File>") != screen.log.end());
    }
    // The owed entry first, exactly as it was kept, and the clerk is told.
    QVERIFY(screen.history.front() == owed);
    QCOMPARE(screen.toldLate.size(), std::size_t(1));
    QCOMPARE(screen.toldLate.front().substr(0, 4), firstBatch);

    // Acknowledged now: nothing is owed any more.
    screen.history.clear();
    screen.hotSync({order("0000000300")}, {item("0000000300")});
    ped::runImport(screen);
    QCOMPARE(screen.history.size(), std::size_t(1));
    QCOMPARE(screen.toldLate.size(), std::size_t(1));
}

// Where each failure stops the run, what it has done by then, and that the
// failure path tidies the screen for every failure after the validation.
void TstImportRunSteps::failurePaths_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("lastSteps"); // the log's end
    QTest::addColumn<bool>("dayFileWritten");

    const QStringList failurePath{"indicator off", "progress reset", "repaint", "to front"};
    QTest::newRow("validation fails") << "validation" << QStringList{"validate"} << false;
    QTest::newRow("item database missing")
        << "no items" << (QStringList{"error: <Not_File>"} + failurePath) << false;
    QTest::newRow("order database unreadable")
        << "bad orders"
        << (QStringList{"repaint", "error: Não foi possível ler o banco de dados PEDIDO.pdb"} + failurePath) << false;
    QTest::newRow("twin spellings in the Backup folder")
        << "twins" << (QStringList{"error: A pasta Backup do HotSync"} + failurePath) << false;
    QTest::newRow("history refused")
        << "history" << (QStringList{"history"} + failurePath) << true;
}

void TstImportRunSteps::failurePaths()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, lastSteps);
    QFETCH(bool, dayFileWritten);

    QTemporaryDir tmp;
    FakeScreen screen(tmp.path().toStdString());
    screen.hotSync({order("0000000123")}, {item("0000000123")});
    if (failure == "validation")
        screen.onValidate = [] { throw Ended("Palm não cadastrado."); };
    if (failure == "no items")
        fs::remove(screen.backup / "ITEMPEDIDO.pdb");
    if (failure == "bad orders")
        std::ofstream(screen.backup / "PEDIDO.pdb", std::ios::trunc) << "not a database";
    if (failure == "twins")
        std::ofstream(screen.backup / "pedido.PDB") << "other orders";
    if (failure == "history")
        screen.onRecordHistory = [] { throw std::runtime_error("servidor fora do ar"); };

    QVERIFY_THROWS_EXCEPTION(std::exception, ped::runImport(screen));

    QVERIFY(screen.log.size() >= std::size_t(lastSteps.size()));
    for (qsizetype i = 0; i < lastSteps.size(); ++i) {
        const std::string &step = screen.log[screen.log.size() - std::size_t(lastSteps.size()) + std::size_t(i)];
        QVERIFY2(step.rfind(lastSteps[i].toStdString(), 0) == 0, step.c_str());
    }
    // Nothing after a failure: no clean-up, no closing message.
    for (const std::string &step : screen.log)
        QVERIFY2(step != "clean-up" && step != "information END", step.c_str());
    QCOMPARE(fs::exists(screen.dayFile()), dayFileWritten);
    QVERIFY(fs::exists(screen.backup / "PEDIDO.pdb"));
}

QTEST_APPLESS_MAIN(TstImportRunSteps)
#include "tst_import_run_steps.moc"
