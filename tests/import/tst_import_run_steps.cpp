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
    std::vector<ped::HistoryEntry> history;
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
    void recordHistory(const ped::HistoryEntry &entry, const ped::OrderFileOutcome &written) override
    {
        log.push_back("history " + entry.idempotencyKey.substr(0, 4) + " after "
                      + (written.orderFile.empty() ? std::string("no file")
                                                   : fs::path(written.orderFile).filename().string()));
        if (onRecordHistory)
            onRecordHistory();
        history.push_back(entry);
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
    QCOMPARE(sizeOf(screen.dayFile()), std::uintmax_t(2 * (476 + 78)));

    // The history call: six arguments and the batch's identity.
    QCOMPARE(screen.history.size(), std::size_t(1));
    const ped::HistoryEntry &entry = screen.history.front();
    QCOMPARE(entry.branch, std::string("01"));
    QCOMPARE(entry.palmCode, std::string("001"));
    QCOMPARE(entry.message, std::string("<Import_Ok>"));
    QCOMPARE(entry.idParam1, std::string("1"));
    QCOMPARE(entry.idParam2, std::string("0"));
    QCOMPARE(entry.idempotencyKey.size(), std::size_t(32));

    // The clean-up is handed the two databases as they were copied.
    QCOMPARE(screen.cleared.size(), std::size_t(2));
    QCOMPARE(screen.cleared[0].source.filename().string(), std::string("PEDIDO.pdb"));
    QCOMPARE(screen.cleared[1].source.filename().string(), std::string("ITEMPEDIDO.pdb"));
    QVERIFY(screen.cleared[0].identity == *ped::fileIdentity(screen.backup / "PEDIDO.pdb"));
}

// The clean-up did not happen (say the history failed): the same HotSync
// imported again writes nothing, says so, and records with the same key.
void TstImportRunSteps::theSameHotSyncAgainIsWrittenOnce()
{
    QTemporaryDir tmp;
    FakeScreen screen(tmp.path().toStdString());
    screen.hotSync({order("0000000123")}, {item("0000000123")});
    ped::runImport(screen);
    const auto size = sizeOf(screen.dayFile());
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
    QCOMPARE(screen.history[0].idempotencyKey, screen.history[1].idempotencyKey);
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
