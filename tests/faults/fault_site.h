#pragma once
// One clerk's desktop for the fault tests, in a temporary folder: the host's
// configuration and database (server_site.h), the real ped06300-server on a
// free loopback port, the Palm root folder with PED/Imp, the Palm Desktop
// folder with the handheld's HotSync user and its Backup folder. The import
// runs as `ped06300 import`, a process of its own, optionally with the fault
// library preloaded (fault_preload.cpp).
#include "../server/server_site.h"
#include "import_check.h"

#include "hotsync/users_file.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"

#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QThread>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace fault_test {

namespace fs = std::filesystem;

inline const std::string kHandheldName = "VENDEDOR01";
inline const QString kHandheldCode = QStringLiteral("001");

// The office's handhelds: each a HotSync user with a Backup folder of its
// own, registered in table PALM for branch 01. Most tests use the first.
struct Handheld {
    std::string name;
    QString code;
    std::string folder; // below the Palm Desktop folder
};
inline const std::vector<Handheld> kHandhelds = {{kHandheldName, kHandheldCode, "v1"},
                                                 {"VENDEDOR02", QStringLiteral("002"), "v2"}};

// The two databases of one HotSync, as the handheld hands them over.
struct Batch {
    std::string orders; // PEDIDO.pdb
    std::string items;  // ITEMPEDIDO.pdb
    int orderCount = 0;
    int itemsPerOrder = 0;
};

// `orders` orders numbered from `first`, each with `itemsPerOrder` items
// right behind it. `tag` goes into every order's note, so that two batches
// of the same numbers still differ in their bytes.
inline Batch makeBatch(int first, int orders, int itemsPerOrder, const std::string &tag)
{
    std::vector<ped::PdbRow> orderRows;
    std::vector<ped::PdbRow> itemRows;
    orderRows.reserve(std::size_t(orders));
    itemRows.reserve(std::size_t(orders) * std::size_t(itemsPerOrder));
    for (int o = 0; o < orders; ++o) {
        char nr[16];
        std::snprintf(nr, sizeof nr, "%010d", first + o);
        orderRows.push_back({std::string("1"), std::string(nr), std::string("4567"), std::string(), std::string(),
                             std::string("MERCADO"), std::string("09/12/2025"), ped::Date{2025, 12, 15}, std::string(),
                             "PEDIDO " + tag + " " + std::to_string(o), std::string(), std::string("0012"),
                             std::string(), std::string("00030"), std::string(), std::string("P"), std::string("01"),
                             std::string()});
        for (int i = 1; i <= itemsPerOrder; ++i) {
            char n[16];
            std::snprintf(n, sizeof n, "%010d", i);
            itemRows.push_back({std::string("1"), std::string(nr), std::string(n), std::string("0000000789"),
                                std::string(), std::to_string(i) + ".000", std::string("15.90"), std::string("0.00"),
                                std::string("CX"), std::string()});
        }
    }
    ped::PdbBuildOptions fixed;
    fixed.palmTime = 3'900'000'000u; // fixed times: the same rows give the same bytes
    return {ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), orderRows, fixed),
            ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(), itemRows, fixed), orders, itemsPerOrder};
}

inline void writeBytes(const fs::path &path, const QByteArray &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    if (!out.flush())
        qFatal("cannot write %s", path.c_str());
}

inline QByteArray readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string{std::istreambuf_iterator<char>(in), {}});
}

// What the fault library is asked to do with one run (all empty: it is
// not loaded at all, the run is the clerk's own).
struct Fault {
    long at = 0;        // PED_FAULT_AT: the Nth counted call
    bool after = false; // PED_FAULT_WHEN=after
    QString match;      // PED_FAULT_MATCH: the first write or send holding it
    QString run;        // PED_FAULT_RUN: a command instead of the kill
    QString path;       // PED_FAULT_PATH: the first call on a file whose path holds it
    QString countFile;  // PED_FAULT_COUNT_FILE
    QString traceFile;  // PED_FAULT_TRACE

    bool loaded() const
    {
        return at > 0 || !match.isEmpty() || !path.isEmpty() || !run.isEmpty() || !countFile.isEmpty()
               || !traceFile.isEmpty();
    }
};

struct Run {
    bool finished = false; // ended by itself (exit code below)
    bool killed = false;   // ended by SIGKILL
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    QString describe() const
    {
        return QStringLiteral("%1; output: %2; errors: %3")
            .arg(killed ? QStringLiteral("killed") : finished ? QStringLiteral("exit code %1").arg(exitCode)
                                                             : QStringLiteral("did not finish"),
                 QString::fromUtf8(out).trimmed(), QString::fromUtf8(err).trimmed());
    }
};

// The import as the clerk (or a script) starts it, with `fault` preloaded,
// for the handheld `code`; `extra` goes after the usual arguments. Returns
// once the program runs; finishImport waits for its end. `inChild` runs in
// the new process before the program starts (limits).
inline std::unique_ptr<QProcess> startImport(const QString &configFolder, const Fault &fault = {},
                                             const std::function<void()> &inChild = {},
                                             const QString &code = kHandheldCode, const QStringList &extra = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (fault.loaded()) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PED_FAULT_LIB));
        if (fault.at > 0)
            env.insert(QStringLiteral("PED_FAULT_AT"), QString::number(fault.at));
        env.insert(QStringLiteral("PED_FAULT_WHEN"), fault.after ? QStringLiteral("after") : QStringLiteral("before"));
        if (!fault.match.isEmpty())
            env.insert(QStringLiteral("PED_FAULT_MATCH"), fault.match);
        if (!fault.path.isEmpty())
            env.insert(QStringLiteral("PED_FAULT_PATH"), fault.path);
        if (!fault.run.isEmpty())
            env.insert(QStringLiteral("PED_FAULT_RUN"), fault.run);
        if (!fault.countFile.isEmpty())
            env.insert(QStringLiteral("PED_FAULT_COUNT_FILE"), fault.countFile);
        if (!fault.traceFile.isEmpty())
            env.insert(QStringLiteral("PED_FAULT_TRACE"), fault.traceFile);
    }
    p->setProcessEnvironment(env);
    p->setChildProcessModifier([inChild] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (inChild)
            inChild();
    });
    p->start(QStringLiteral(PED_CLI_EXE), QStringList{QStringLiteral("import"), QStringLiteral("--config"),
                                                      configFolder, QStringLiteral("--palm"), code}
                                              + extra);
    if (!p->waitForStarted(30000))
        qWarning("ped06300 import did not start: %s", qPrintable(p->errorString()));
    return p;
}

inline Run finishImport(QProcess &p)
{
    Run r;
    // A bound against a hang only; an import of a few thousand orders
    // takes a second or two.
    if (!p.waitForFinished(180000)) {
        qWarning("ped06300 import did not finish within 180 s and was stopped");
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::CrashExit) {
        r.killed = p.exitCode() == SIGKILL;
    } else {
        r.finished = true;
        r.exitCode = p.exitCode();
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline Run runImport(const QString &configFolder, const Fault &fault = {},
                     const std::function<void()> &inChild = {}, const QString &code = kHandheldCode,
                     const QStringList &extra = {})
{
    const std::unique_ptr<QProcess> p = startImport(configFolder, fault, inChild, code, extra);
    return finishImport(*p);
}

// A command for PED_FAULT_RUN that holds the program at its fault point:
// it says so in `paused`, then waits until `go` exists.
inline QString pauseUntil(const fs::path &paused, const fs::path &go)
{
    return QStringLiteral("touch '%1'; while [ ! -e '%2' ]; do sleep 0.05; done")
        .arg(QString::fromStdString(paused.string()), QString::fromStdString(go.string()));
}

// Waits, at most about `seconds`, until `file` exists.
inline bool waitForFile(const fs::path &file, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (fs::exists(file))
            return true;
        QThread::msleep(50);
    }
    return fs::exists(file);
}

// A file system for the import folder, and the space left on it.
class ImportSite {
public:
    // `timeoutMs`: the desktop's bound on each server call (host.ini).
    static std::unique_ptr<ImportSite> create(int timeoutMs = 20000)
    {
        auto site = std::unique_ptr<ImportSite>(new ImportSite);
        site->m_db = server_test::Site::create(QStringLiteral("QSQLITE"));
        QByteArray users;
        for (const Handheld &h : kHandhelds) {
            QSqlQuery q(site->m_db->db());
            q.prepare(QStringLiteral("INSERT INTO PALM (CDPALM, NMPALM, CDFILIAL) VALUES (?, ?, ?)"));
            q.addBindValue(h.code);
            q.addBindValue(QString::fromStdString(h.name));
            q.addBindValue(QStringLiteral("01"));
            if (!q.exec())
                qFatal("cannot insert into PALM");
            users += QByteArray::fromStdString(h.name + "\t" + h.folder + "\n");
        }
        const fs::path folder = site->m_db->folder().toStdString();
        site->palmRoot = folder / "palm-root";
        site->desktop = folder / "palm-desktop";
        fs::create_directories(site->importFolder());
        for (std::size_t h = 0; h < kHandhelds.size(); ++h)
            fs::create_directories(site->backup(h));
        site->m_db->configure([&](ped::host::HostConfig &c) { c.serverTimeoutMs = timeoutMs; });
        ped::host::writeSettingsValue(site->m_db->config(), QLatin1String(ped::host::kWebCliKey),
                                      QLatin1String(ped::host::kPalmDirValue),
                                      QString::fromStdString(site->palmRoot.string()) + QLatin1Char('/'));
        ped::host::writeSettingsValue(site->m_db->config(), QLatin1String(ped::host::kPalmDesktopKey),
                                      QLatin1String(ped::host::kPalmDesktopPathValue),
                                      QString::fromStdString(site->desktop.string()));
        writeBytes(site->desktop / ped::hotsync::kUsersFileName, users);
        if (!site->startServer())
            return nullptr;
        return site;
    }

    bool startServer()
    {
        QString error;
        m_server = std::make_unique<server_test::ServerProcess>();
        if (!m_server->start(*m_db, {}, &error)) {
            qWarning("the server did not start: %s", qPrintable(error));
            return false;
        }
        const int port = m_server->port();
        m_db->configure([port](ped::host::HostConfig &c) { c.serverPort = port; });
        return true;
    }
    // Stops the server; the calls under way are answered (or rolled back)
    // first, so what the history holds afterwards is final.
    void stopServer()
    {
        if (!m_server)
            return;
        m_server->terminate();
        m_server->process().waitForFinished(20000);
        m_server.reset();
    }

    // A HotSync of `batch` from handheld `h`: its two databases land in its
    // Backup folder.
    void hotSync(const Batch &batch, std::size_t h = 0) const
    {
        writeBytes(backup(h) / "PEDIDO.pdb", QByteArray::fromStdString(batch.orders));
        writeBytes(backup(h) / "ITEMPEDIDO.pdb", QByteArray::fromStdString(batch.items));
    }
    // Both databases: the HotSync's orders are still there to import.
    bool backupHoldsBoth(std::size_t h = 0) const
    {
        return fs::exists(backup(h) / "PEDIDO.pdb") && fs::exists(backup(h) / "ITEMPEDIDO.pdb");
    }
    // Either of them: a completed import leaves neither.
    bool backupHoldsAny(std::size_t h = 0) const
    {
        return fs::exists(backup(h) / "PEDIDO.pdb") || fs::exists(backup(h) / "ITEMPEDIDO.pdb");
    }

    Run import(const Fault &fault = {}, const std::function<void()> &inChild = {}, std::size_t h = 0,
               const QStringList &extra = {}) const
    {
        return runImport(configFolder(), fault, inChild, kHandhelds[h].code, extra);
    }
    std::unique_ptr<QProcess> start(const Fault &fault, std::size_t h = 0, const QStringList &extra = {}) const
    {
        return startImport(configFolder(), fault, {}, kHandhelds[h].code, extra);
    }

    QString configFolder() const { return m_db->folder(); }
    fs::path importFolder() const { return palmRoot / "PED" / "Imp"; }
    fs::path backup(std::size_t h = 0) const { return desktop / kHandhelds[h].folder / "Backup"; }
    fs::path dayFile(const QDate &day, std::size_t h = 0) const
    {
        return importFolder()
               / (kHandhelds[h].name + "_PEDIDOS_" + day.toString(QStringLiteral("ddMMyyyy")).toStdString() + ".txt");
    }
    fs::path journal(std::size_t h = 0) const { return importFolder() / (kHandhelds[h].name + "_PEDIDOS.journal"); }
    int historyCount() const { return m_db->historyCount(); }
    server_test::Site &db() { return *m_db; }

    fs::path palmRoot;
    fs::path desktop;

private:
    ImportSite() = default;
    std::unique_ptr<server_test::Site> m_db;
    std::unique_ptr<server_test::ServerProcess> m_server;
};

// The lines an earlier import of the day left in the day's file, as the
// real program writes them: a few orders numbered apart from every batch.
inline QByteArray earlierLines(const fs::path &scratch)
{
    const Batch earlier = makeBatch(900001, 5, 2, "ANTERIOR");
    writeBytes(scratch / "PEDIDO.pdb", QByteArray::fromStdString(earlier.orders));
    writeBytes(scratch / "ITEMPEDIDO.pdb", QByteArray::fromStdString(earlier.items));
    QProcess p;
    p.start(QStringLiteral(PED_CLI_EXE), {QStringLiteral("write-orders"), QString::fromStdString(scratch.string()),
                                          QString::fromStdString(kHandheldName)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("ped06300 write-orders failed: %s", p.readAllStandardError().constData());
    return readBytes(QString::fromUtf8(p.readAllStandardOutput().trimmed()).toStdString());
}

// The reference for `batches` imported one after the other after `earlier`:
// each batch's lines as a clean import of it appends them (a site of its
// own, the real import). Returns an empty text, or what went wrong.
inline QString referenceOf(const std::vector<const Batch *> &batches, const QByteArray &earlier, Reference &ref)
{
    Reference all;
    all.earlier = earlier;
    for (const Batch *batch : batches) {
        auto site = ImportSite::create();
        if (!site)
            return QStringLiteral("the server did not start");
        const QDate day = QDate::currentDate();
        writeBytes(site->dayFile(day), earlier);
        site->hotSync(*batch);
        const Run r = site->import();
        if (!r.finished || r.exitCode != 0)
            return QStringLiteral("the reference import failed: ") + r.describe();
        const QByteArray file = readBytes(site->dayFile(day));
        if (!file.startsWith(earlier))
            return QStringLiteral("the reference import changed the earlier lines (or midnight fell)");
        Reference one;
        const QString shape = splitBatch(file.mid(earlier.size()), batch->orderCount, batch->itemsPerOrder, one);
        if (!shape.isEmpty())
            return shape;
        const int base = int(all.blocks.size());
        for (auto it = one.orderAt.cbegin(); it != one.orderAt.cend(); ++it)
            all.orderAt.insert(it.key(), base + it.value());
        for (auto it = one.itemOf.cbegin(); it != one.itemOf.cend(); ++it)
            all.itemOf.insert(it.key(), base + it.value());
        all.blocks.insert(all.blocks.end(), one.blocks.begin(), one.blocks.end());
    }
    ref = std::move(all);
    return {};
}

} // namespace fault_test
