#pragma once
// Everything the import screen meets on a real machine, in a temporary
// folder: the host's configuration and database (server_site.h), the real
// ped06300-server on a loopback port, the Palm root folder with PED/Imp,
// the Palm Desktop folder with its HotSync users and their Backup folders,
// a main window with its MDI area, and a presenter that records the
// messages instead of showing them.
#include "../server/server_site.h"

#include "host/data_module.h"
#include "host/host_context.h"
#include "host/message_presenter.h"
#include "hotsync/install_aide.h"
#include "hotsync/users_file.h"
#include "import/order_components.h"
#include "import/pdb_dataset.h"
#include "import/pdb_writer.h"
#include "module/Pkg_ped06300.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QSqlQuery>
#include <QTcpServer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace screen_test {

namespace fs = std::filesystem;

// Records every message; `onMessage` lets a test look at the world at the
// moment a message shows (the files, the screen's boxes).
class WatchingPresenter : public ped::host::RecordingPresenter {
public:
    std::function<void(const QString &text)> onMessage;
    QMessageBox::StandardButton present(ped::host::MessageKind kind, const QString &text,
                                        QMessageBox::StandardButtons buttons) override
    {
        if (onMessage)
            onMessage(text);
        return RecordingPresenter::present(kind, text, buttons);
    }
    QStringList textsOf(ped::host::MessageKind kind) const
    {
        QStringList out;
        for (const auto &m : messages())
            if (m.kind == kind)
                out << m.text;
        return out;
    }
};

inline void writeBytes(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline QByteArray readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string{std::istreambuf_iterator<char>(in), {}});
}

// Drops every screen that was closed or discarded, as the event loop would.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class ScreenSite {
public:
    // Null when PostgreSQL is asked for outside CTest.
    static std::unique_ptr<ScreenSite> create(const QString &driver = QStringLiteral("QSQLITE"))
    {
        auto site = std::unique_ptr<ScreenSite>(new ScreenSite);
        site->m_site = server_test::Site::create(driver);
        if (!site->m_site)
            return nullptr;
        QString error;
        if (!site->m_server.start(*site->m_site, {}, &error))
            qFatal("the server did not start: %s", qPrintable(error));
        site->m_config = site->m_site->config();
        site->m_config.serverPort = site->m_server.port();
        site->m_config.save();
        site->palmRoot = fs::path(site->m_site->folder().toStdString()) / "palm";
        site->desktop = fs::path(site->m_site->folder().toStdString()) / "desktop";
        fs::create_directories(site->palmRoot / "PED" / "Imp");
        site->setPalmDir(QString::fromStdString(site->palmRoot.string()) + QLatin1Char('/'));
        ped::host::writeSettingsValue(site->m_config, QLatin1String(ped::host::kPalmDesktopKey),
                                      QLatin1String(ped::host::kPalmDesktopPathValue),
                                      QString::fromStdString(site->desktop.string()));
        site->writeUsers({});

        site->window.setCentralWidget(site->area = new QMdiArea);
        site->window.resize(1024, 600);
        site->window.show();
        ped::host::setMainWindow(&site->window);
        site->presenter = std::make_shared<WatchingPresenter>();
        ped::host::setPresenter(site->presenter);
        site->load();
        return site;
    }

    ~ScreenSite()
    {
        if (frmImDadosPalm)
            frmImDadosPalm->Close();
        settle();
        frmImDadosPalm = nullptr;
        boIdCriado = false;
        ped::host::setMainWindow(nullptr);
        ped::host::dtmDBGeral().close();
        ped::host::clearHostConfig();
        PltSetDesktopFolder(nullptr);
    }

    // Makes the configuration the host's again (after a change of it).
    void load() { ped::host::loadHost(m_config); }

    const ped::host::HostConfig &config() const { return m_config; }
    ped::host::HostConfig &config() { return m_config; }
    server_test::Site &db() { return *m_site; }
    server_test::ServerProcess &server() { return m_server; }

    void setPalmDir(const QString &value)
    {
        ped::host::writeSettingsValue(m_config, QLatin1String(ped::host::kWebCliKey),
                                      QLatin1String(ped::host::kPalmDirValue), value);
    }

    void addPalm(const QString &code, const QString &name, const QString &branch = QStringLiteral("01"))
    {
        QSqlQuery q(m_site->db());
        q.prepare(QStringLiteral("INSERT INTO PALM (CDPALM, NMPALM, CDFILIAL) VALUES (?, ?, ?)"));
        q.addBindValue(code);
        q.addBindValue(name);
        q.addBindValue(branch);
        if (!q.exec())
            qFatal("cannot insert into PALM");
    }

    // The HotSync users, as (name bytes in Windows-1252, folder below the
    // desktop folder). Each gets its folder with an empty Backup folder.
    void writeUsers(const std::vector<std::pair<std::string, std::string>> &users)
    {
        std::string text;
        for (const auto &[name, folder] : users) {
            text += name + "\t" + folder + "\n";
            fs::create_directories(desktop / folder / "Backup");
        }
        writeBytes(desktop / ped::hotsync::kUsersFileName, text);
    }

    fs::path backup(const std::string &userFolder) const { return desktop / userFolder / "Backup"; }

    // The history entries the server recorded, oldest first: the six
    // arguments of each call.
    QList<QStringList> history() const
    {
        QSqlQuery q(m_site->db());
        if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDPALM, DSMENSAGEM, DTHISTORICO, IDPARAM1, IDPARAM2"
                                   " FROM HISTORICO_PALM ORDER BY NRHISTORICO")))
            qFatal("cannot read HISTORICO_PALM");
        QList<QStringList> rows;
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < 6; ++c)
                row << q.value(c).toString();
            rows << row;
        }
        return rows;
    }
    fs::path importFolder() const { return palmRoot / "PED" / "Imp"; }

    // From now on the server's database refuses every history entry (the
    // server answers with its refusal), or takes them again.
    void refuseHistories(bool refuse)
    {
        QSqlQuery q(m_site->db());
        if (!q.exec(refuse ? QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON HISTORICO_PALM"
                                            " BEGIN SELECT RAISE(ABORT, 'Histórico recusado'); END")
                           : QStringLiteral("DROP TRIGGER recusa")))
            qFatal("cannot change the refusal of the history entries");
    }

    // A connection port on which nothing listens.
    static int deadPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        return port;
    }

    QMainWindow window;
    QMdiArea *area = nullptr;
    std::shared_ptr<WatchingPresenter> presenter;
    fs::path palmRoot;
    fs::path desktop;

private:
    ScreenSite() = default;
    std::unique_ptr<server_test::Site> m_site;
    server_test::ServerProcess m_server;
    ped::host::HostConfig m_config;
};

// A few orders and their items, as a handheld writes them.
inline ped::PdbRow order(const std::string &nr, std::optional<ped::Date> delivery, const std::string &note)
{
    return {std::string("1"), nr, std::string("4567"), std::string(), std::string(), std::string("MERCADO"),
            std::string("09/12/2025"), delivery, std::string(), note, std::string(), std::string("0012"),
            std::string(), std::string("00030"), std::string(), std::string("P"), std::string("01"), std::string()};
}

inline ped::PdbRow item(const std::string &nr, const std::string &n, const std::string &qty)
{
    return {std::string("1"), nr, n, std::string("0000000789"), std::string(),
            qty, std::string("15.90"), std::string("0.00"), std::string("CX"), std::string()};
}

inline void writeOrders(const fs::path &folder, const std::vector<ped::PdbRow> &orders,
                        const std::vector<ped::PdbRow> &items)
{
    fs::create_directories(folder);
    ped::writePdbFile(folder / "PEDIDO.pdb", ped::buildPdb("PEDIDO", ped::pedidoPdbFields(), orders));
    ped::writePdbFile(folder / "ITEMPEDIDO.pdb", ped::buildPdb("ITEMPEDIDO", ped::itemPedidoPdbFields(), items));
}

// The orders of tests/screen/data/orders_expected.txt, as a HotSync leaves
// them: two orders (one without a delivery date, one with a Windows-1252
// note), the items of one order apart from each other, and an item of an
// order that is not there, which the file must not show.
inline void writeSampleOrders(const fs::path &folder)
{
    writeOrders(folder,
                {order("0000000123", ped::Date{2025, 12, 15}, "ENTREGAR PELA MANHA"),
                 order("0000000124", std::nullopt, "LIGAR \xC0S 9H")},
                {item("0000000123", "0000000001", "2.000"), item("0000000124", "0000000001", "10.000"),
                 item("0000000999", "0000000001", "5"), item("0000000123", "0000000002", "1.500")});
}

// The order file that the sample orders give, byte for byte.
inline QByteArray sampleOrderFile()
{
    const fs::path expected =
        fs::path(qEnvironmentVariable("PED_SOURCE_DIR").toStdString()) / "tests/screen/data/orders_expected.txt";
    if (!fs::exists(expected))
        qFatal("missing %s (PED_SOURCE_DIR not set?)", expected.c_str());
    return readBytes(expected);
}

} // namespace screen_test
