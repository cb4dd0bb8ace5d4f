#pragma once
// A configuration folder with its own database, and the real
// ped06300-server running on it on a free loopback port.
//
// SQLite: a file in the temporary folder. PostgreSQL: a database of its own
// on the test server named by PED_PG_ENV_FILE, created here and dropped
// afterwards, so tests running side by side never see each other's rows.
#include "host/host_config.h"
#include "host/host_database.h"
#include "../support/pg_test_address.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/prctl.h>
#include <unistd.h>

namespace server_test {

// The test PostgreSQL server's address, or nothing outside CTest.
inline std::optional<ped::host::DatabaseConfig> postgresAddress()
{
    const QString envFile = qEnvironmentVariable("PED_PG_ENV_FILE");
    if (envFile.isEmpty())
        return std::nullopt;
    return pg_test::readAddress(envFile);
}

class Site {
public:
    // Null when PostgreSQL is asked for and no test server is available.
    static std::unique_ptr<Site> create(const QString &driver)
    {
        static std::atomic<int> serial{0};
        auto site = std::unique_ptr<Site>(new Site);
        const int n = serial.fetch_add(1);
        site->m_connection = QStringLiteral("site-%1").arg(n);
        ped::host::HostConfig &config = site->m_config;
        config.folder = site->m_dir.path();
        config.branch = QStringLiteral("01");
        config.serverTimeoutMs = 20000;
        if (driver == QLatin1String("QPSQL")) {
            const auto pg = postgresAddress();
            if (!pg)
                return nullptr;
            // CREATE DATABASE takes no parameters; the name is ours alone.
            const QString name = QStringLiteral("ped_srv_%1_%2").arg(::getpid()).arg(n);
            ped::host::HostConfig admin = config;
            admin.database = *pg;
            {
                QSqlDatabase adminDb = ped::host::openHostDatabase(admin, site->m_connection + QStringLiteral("-admin"));
                QSqlQuery create(adminDb);
                if (!create.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
                    qFatal("cannot create the test database %s", qPrintable(name));
            }
            site->m_admin = admin;
            config.database = *pg;
            config.database.database = name;
        } else {
            config.database.database = site->m_dir.filePath(QStringLiteral("host.db"));
        }
        config.save();
        QSqlDatabase db = site->db();
        ped::host::ensureSchema(db);
        return site;
    }

    ~Site()
    {
        ped::host::closeHostDatabase(m_connection);
        if (m_admin) {
            {
                QSqlQuery drop(QSqlDatabase::database(m_connection + QStringLiteral("-admin")));
                drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_config.database.database));
            }
            ped::host::closeHostDatabase(m_connection + QStringLiteral("-admin"));
        }
    }

    const ped::host::HostConfig &config() const { return m_config; }
    // Changes host.ini (a token, TLS files) before a server starts on it.
    void configure(const std::function<void(ped::host::HostConfig &)> &change)
    {
        change(m_config);
        m_config.save();
    }
    QString folder() const { return m_dir.path(); }
    bool isPostgres() const { return m_config.database.driver == QLatin1String("QPSQL"); }
    // The test's own connection to the site's database.
    QSqlDatabase db() const { return ped::host::openHostDatabase(m_config, m_connection); }

    int historyCount() const
    {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM HISTORICO_PALM")) || !q.next())
            qFatal("cannot count HISTORICO_PALM");
        return q.value(0).toInt();
    }

private:
    Site() = default;
    QTemporaryDir m_dir;
    ped::host::HostConfig m_config;
    std::optional<ped::host::HostConfig> m_admin;
    QString m_connection;
};

// The server executable running on a site. Stopped with SIGTERM when dropped.
class ServerProcess {
public:
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            terminate();
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts the server with --port 0 and waits for the line that names its
    // port. Returns false with the server's own words in `error`.
    bool start(const Site &site, const QStringList &extra = {}, QString *error = nullptr)
    {
        launch(site, extra);
        return waitUntilListening(error);
    }

    // The two halves of start(), so that several servers can start at once.
    void launch(const Site &site, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(PED_SERVER_EXE));
        // A test that dies without its destructors must not leave a server behind.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.setArguments(QStringList{QStringLiteral("--config"), site.folder(), QStringLiteral("--port"),
                                           QStringLiteral("0")} + extra);
        m_process.start();
    }
    bool waitUntilListening(QString *error = nullptr)
    {
        const QRegularExpression listening(QStringLiteral("ouvindo em ([^ :]+):(\\d+)"));
        QByteArray seen;
        while (m_process.waitForReadyRead(20000)) {
            seen += m_process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(seen));
            if (match.hasMatch()) {
                m_port = match.captured(2).toInt();
                m_stdout = seen;
                return true;
            }
        }
        if (error)
            *error = QString::fromUtf8(seen + m_process.readAllStandardError());
        return false;
    }

    int port() const { return m_port; }
    // What the server printed before it listened (the "ouvindo em" line).
    QByteArray startLine() const { return m_stdout; }
    QProcess &process() { return m_process; }
    void terminate() { ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_stdout;
};

} // namespace server_test
