// `ped06300 palms list|add|remove`: the register of handhelds as an
// administrator keeps it, run as a separate process against a real SQLite
// file and the private PostgreSQL server, and read back the way the screen
// reads table PALM.
#include "../support/cli_run.h"
#include "../support/pg_test_address.h"
#include "host/host_config.h"
#include "host/host_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace ped;

namespace {

// The program with its arguments as the very bytes given: a handheld's name
// is Windows-1252, which QProcess cannot pass (it would encode the text as
// UTF-8), so the child replaces itself with the program before QProcess
// gets to do so.
cli_test::Run palms(const QList<QByteArray> &words)
{
    std::vector<QByteArray> args{QByteArray(PED_CLI_EXE), QByteArray("palms")};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QProcess p;
    p.setChildProcessModifier([&argv] {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    });
    p.start(QStringLiteral(PED_CLI_EXE), {});
    cli_test::Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        qWarning("ped06300 palms hung or crashed: %s", p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QString text(const QByteArray &utf8) { return QString::fromUtf8(utf8); }

// A configuration folder whose host.ini names an SQLite file beside it, or
// a database of its own on the private PostgreSQL server.
class Site {
public:
    // Null when PostgreSQL is asked for outside CTest.
    static std::unique_ptr<Site> create(const QString &driver)
    {
        static int serial = 0;
        auto site = std::unique_ptr<Site>(new Site);
        host::HostConfig &config = site->m_config;
        config.folder = site->m_dir.path();
        config.branch = QStringLiteral("01");
        if (driver == QLatin1String("QPSQL")) {
            const QString envFile = qEnvironmentVariable("PED_PG_ENV_FILE");
            const auto pg = envFile.isEmpty() ? std::nullopt : pg_test::readAddress(envFile);
            if (!pg)
                return nullptr;
            site->m_admin = config;
            site->m_admin->database = *pg;
            config.database = *pg;
            config.database.database = QStringLiteral("ped_palms_%1_%2").arg(::getpid()).arg(serial++);
            site->admin(QStringLiteral("CREATE DATABASE %1").arg(config.database.database));
        } else {
            config.database.database = site->m_dir.filePath(QStringLiteral("host.sqlite"));
        }
        config.save();
        return site;
    }
    ~Site()
    {
        host::closeHostDatabase(QStringLiteral("tst_palms"));
        if (m_admin)
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_config.database.database));
    }

    const host::HostConfig &config() const { return m_config; }
    QByteArray folder() const { return QFile::encodeName(m_dir.path()); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool isPostgres() const { return m_admin.has_value(); }

    // Table PALM as the screen reads it: branch, code and the name's text.
    QStringList rows()
    {
        QSqlDatabase db = host::openHostDatabase(m_config, QStringLiteral("tst_palms"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDPALM, NMPALM FROM PALM ORDER BY CDFILIAL, CDPALM")))
            return {QStringLiteral("(no table PALM)")};
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') + q.value(2).toString();
        return out;
    }

private:
    Site() = default;
    void admin(const QString &sql)
    {
        {
            QSqlDatabase db = host::openHostDatabase(*m_admin, QStringLiteral("tst_palms_admin"));
            QSqlQuery q(db);
            if (!q.exec(sql))
                qFatal("%s failed", qPrintable(sql));
        }
        host::closeHostDatabase(QStringLiteral("tst_palms_admin"));
    }

    QTemporaryDir m_dir;
    host::HostConfig m_config;
    std::optional<host::HostConfig> m_admin;
};

} // namespace

class TstPalms : public QObject {
    Q_OBJECT
private slots:
    void drivers_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::newRow("SQLite") << QStringLiteral("QSQLITE");
        QTest::newRow("PostgreSQL") << QStringLiteral("QPSQL");
    }

    // From an empty register to the office's handhelds and back, on each
    // database: what is listed, what the table holds, what is refused.
    void registerListAndRemove_data() { drivers_data(); }
    void registerListAndRemove()
    {
        QFETCH(QString, driver);
        auto site = Site::create(driver);
        if (!site)
            QSKIP("no test PostgreSQL server (run through CTest)");
        const QByteArray config = site->folder();
        const host::DatabaseConfig &db = site->config().database;
        const QString where = site->isPostgres()
                                  ? QStringLiteral("%1 em %2:%3 (PostgreSQL)").arg(db.database, db.host).arg(db.port)
                                  : site->file(QStringLiteral("host.sqlite"));

        cli_test::Run r = palms({"list", "--config", config});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(text(r.err).contains(QStringLiteral("Não há palm cadastrado no banco ") + where), r.err.constData());

        // "\xC3" is "Ã" in Windows-1252, as the handheld spells it; the same
        // code in another branch is another handheld; no branch: host.ini's.
        const QList<QList<QByteArray>> adds = {
            {"add", "001", "VENDEDOR01", "01"},
            {"add", "002", "JO\xC3O SILVA ", "01", "--config", config},
            {"add", "001", "VENDEDOR03", "02"},
            {"add", "003", "VENDEDOR04"},
        };
        for (QList<QByteArray> args : adds) {
            if (!args.contains("--config"))
                args << "--config" << config;
            r = palms(args);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY2(r.err.isEmpty(), r.err.constData());
            QVERIFY2(text(r.out).startsWith(QStringLiteral("Palm %1 (").arg(QString::fromLatin1(args[1]))), r.out.constData());
            QVERIFY2(text(r.out).contains(where), r.out.constData());
        }
        QVERIFY2(text(r.out).contains(QStringLiteral("cadastrado na filial 01")), r.out.constData());
        QCOMPARE(site->rows(), (QStringList{QStringLiteral("01|001|VENDEDOR01"), QStringLiteral("01|002|JOÃO SILVA "),
                                            QStringLiteral("01|003|VENDEDOR04"), QStringLiteral("02|001|VENDEDOR03")}));

        r = palms({"list", "--config", config});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("CDFILIAL  CDPALM  NMPALM\n"
                                   "01        001     VENDEDOR01\n"
                                   "01        002     JO\xC3O SILVA \n"
                                   "01        003     VENDEDOR04\n"
                                   "02        001     VENDEDOR03\n"));
        QCOMPARE(r.err, QByteArray());
        r = palms({"list", "02", "--config", config});
        QCOMPARE(r.out, QByteArray("CDFILIAL  CDPALM  NMPALM\n"
                                   "02        001     VENDEDOR03\n"));

        // A code taken in its branch: refused, the name kept.
        r = palms({"add", "001", "OUTRO", "01", "--config", config});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(text(r.err).contains(QStringLiteral("O palm 001 já está cadastrado na filial 01 no banco %1, com o nome "
                                                     "\"VENDEDOR01\".").arg(where)),
                 r.err.constData());
        QCOMPARE(r.out, QByteArray());

        r = palms({"remove", "002", "--config", config});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(text(r.out), QStringLiteral("Palm 002 (JOÃO SILVA ) removido da filial 01 no banco %1.\n").arg(where));
        r = palms({"remove", "002", "01", "--config", config});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(text(r.err).contains(QStringLiteral("O palm 002 não está cadastrado na filial 01 no banco %1.").arg(where)),
                 r.err.constData());
        // Only the other branch's 001 remains of that code once it goes.
        QCOMPARE(palms({"remove", "001", "02", "--config", config}).exitCode, 0);
        QCOMPARE(site->rows(), (QStringList{QStringLiteral("01|001|VENDEDOR01"), QStringLiteral("01|003|VENDEDOR04")}));
    }

    // What the register does not take is refused with exit 2 and a line
    // that says why, before the database is even opened: a refused command
    // leaves no database behind.
    void refusals_data()
    {
        QTest::addColumn<QList<QByteArray>>("args");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("opensDatabase");
        const auto row = [](const char *name, QList<QByteArray> args, const char *reason, bool opens = false) {
            QTest::newRow(name) << args << QString::fromUtf8(reason) << opens;
        };
        row("two digits", {"add", "01", "VENDEDOR01"}, "O código do palm \"01\" não tem três dígitos: informe-o com três, como 001.");
        row("four digits", {"add", "0001", "VENDEDOR01"}, "\"0001\" não tem três dígitos");
        row("a letter", {"remove", "00a"}, "\"00a\" não tem três dígitos");
        row("empty name", {"add", "004", ""}, "Falta o nome do palm:");
        row("a slash", {"add", "004", "A/B"}, "O nome do palm \"A/B\" não pode fazer parte de um nome de arquivo");
        row("a backslash", {"add", "004", "A\\B"}, "não pode fazer parte de um nome de arquivo");
        row("dot dot", {"add", "004", ".."}, "O nome do palm \"..\" não pode fazer parte de um nome de arquivo");
        row("dot", {"add", "004", "."}, "não pode fazer parte de um nome de arquivo");
        row("a tab", {"add", "004", "A\tB"}, "O nome do palm \"A\\x09B\" tem um caractere de controle");
        row("an escape", {"add", "004", "A\x1b[2JB"}, "\"A\\x1B[2JB\" tem um caractere de controle");
        row("a byte Windows-1252 leaves undefined", {"add", "004", "A\x9D" "B"}, "\"A\\x9DB\" tem um caractere de controle");
        row("61 characters", {"add", "004", QByteArray(61, 'N')}, "tem 61 caracteres, e a tabela PALM guarda até 60");
        row("branch with a blank", {"add", "004", "VENDEDOR04", "0 1"}, "A filial \"0 1\" tem espaço");
        row("branch of 11", {"remove", "004", "01234567890"}, "A filial \"01234567890\" tem 11 caracteres");
        row("empty branch to list", {"list", ""}, "Falta a filial");
        row("no action", {}, "Falta a ação: list, add ou remove.");
        row("unknown action", {"rename", "001"}, "Ação desconhecida \"rename\": use list, add ou remove.");
        row("one too many", {"add", "004", "VENDEDOR04", "01", "02"}, "Argumentos a mais ou a menos para add.");
        row("one too few", {"remove"}, "Argumentos a mais ou a menos para remove.");
        row("missing code", {"remove", "009"}, "O palm 009 não está cadastrado na filial 01", true);
    }
    void refusals()
    {
        QFETCH(QList<QByteArray>, args);
        QFETCH(QString, reason);
        QFETCH(bool, opensDatabase);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        const cli_test::Run r = palms(args << "--config" << site->folder());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(text(r.err).startsWith(QStringLiteral("ped06300 palms: ")), r.err.constData());
        QVERIFY2(text(r.err).contains(reason), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(QFile::exists(site->file(QStringLiteral("host.sqlite"))), opensDatabase);
    }

    // A configuration that cannot be read is the operator's to mend: exit 2
    // naming the file; a database that does not open stops the command: 1.
    void configurationAndDatabaseFailures()
    {
        QTemporaryDir dir;
        cli_test::Run r = palms({"list", "--config", QFile::encodeName(dir.filePath(QStringLiteral("nada")))});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(text(r.err).contains(QStringLiteral("Arquivo de configuração não encontrado: %1/nada/host.ini.")
                                          .arg(dir.path())),
                 r.err.constData());

        auto site = Site::create(QStringLiteral("QSQLITE"));
        // A folder where the database file should be.
        QVERIFY(QDir().mkpath(site->file(QStringLiteral("host.sqlite"))));
        r = palms({"add", "001", "VENDEDOR01", "--config", site->folder()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(text(r.err).startsWith(QStringLiteral("ped06300 palms: Não foi possível ")), r.err.constData());
        QVERIFY2(text(r.err).contains(site->file(QStringLiteral("host.sqlite"))), r.err.constData());
    }

    // Names the register takes with a word of warning: one the screen can
    // never match with a HotSync user, and bytes that read as UTF-8 (an
    // accented name typed on a UTF-8 terminal), shown as they will stand.
    void acceptedWithAWarning_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("stored");
        QTest::newRow("32 characters") << QByteArray(32, 'V')
                                       << QStringLiteral("tem 32 caracteres, e a tela compara só os 31 primeiros")
                                       << QString(32, QLatin1Char('V'));
        QTest::newRow("UTF-8") << QByteArray("JO\xC3\x83O") << QStringLiteral("veio em UTF-8? O palm escreve os nomes em "
                                                                             "Windows-1252, e lido assim ele fica \"JOÃƒO\"")
                               << QStringLiteral("JOÃƒO");
    }
    void acceptedWithAWarning()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, warning);
        QFETCH(QString, stored);
        auto site = Site::create(QStringLiteral("QSQLITE"));
        const cli_test::Run r = palms({"add", "005", name, "--config", site->folder()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(text(r.err).startsWith(QStringLiteral("ped06300 palms: aviso: ")), r.err.constData());
        QVERIFY2(text(r.err).contains(warning), r.err.constData());
        QCOMPARE(site->rows(), QStringList{QStringLiteral("01|005|") + stored});
        QCOMPARE(palms({"list", "--config", site->folder()}).out,
                 "CDFILIAL  CDPALM  NMPALM\n01        005     " + name + "\n");
    }

    // Names another program wrote into the table reach the terminal as
    // the listing's one code page allows and without a control character:
    // what Windows-1252 lacks as "?", a control as \xNN, each row said.
    void listingShowsWhatAnotherProgramWrote()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        QCOMPARE(palms({"add", "001", "VENDEDOR01", "--config", site->folder()}).exitCode, 0);
        {
            QSqlDatabase db = host::openHostDatabase(site->config(), QStringLiteral("tst_palms"));
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO PALM (CDPALM, NMPALM, CDFILIAL) VALUES (?, ?, '01')")));
            q.addBindValue(QStringLiteral("002"));
            q.addBindValue(QStringLiteral("A\x1b]0;titulo\aB"));
            QVERIFY(q.exec());
            q.addBindValue(QStringLiteral("003"));
            q.addBindValue(QStringLiteral("JOÃO \u263A \u202E"));
            QVERIFY(q.exec());
        }
        const cli_test::Run r = palms({"list", "--config", site->folder()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("CDFILIAL  CDPALM  NMPALM\n"
                                   "01        001     VENDEDOR01\n"
                                   "01        002     A\\x1B]0;titulo\\x07B\n"
                                   "01        003     JO\xC3O ? ?\n"));
        for (const char *code : {"002", "003"})
            QVERIFY2(text(r.err).contains(QStringLiteral("aviso: O nome do palm %1 da filial 01 tem caracteres").arg(QLatin1String(code))),
                     r.err.constData());
        QCOMPARE(r.err.count("aviso"), 2);
    }

    // A token in a host.ini every account may read is said on standard
    // error, naming the file and how to close it; the command goes on.
    void tokenReadableByEveryoneIsSaid()
    {
        auto site = Site::create(QStringLiteral("QSQLITE"));
        host::HostConfig withToken = site->config();
        withToken.serverToken = QStringLiteral("c2VncmVkbw==");
        withToken.save();
        QFile ini(site->config().hostFile());
        const QString folder = QString::fromLocal8Bit(site->folder());
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(ini.setPermissions(everyone));

        cli_test::Run r = palms({"list", "--config", site->folder()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(text(r.err).startsWith(QStringLiteral("ped06300 palms: aviso: O arquivo %1 guarda o token de acesso ao "
                                                       "servidor de aplicação (server/token) e pode ser lido por todas "
                                                       "as contas desta máquina.")
                                            .arg(ini.fileName())),
                 r.err.constData());
        QVERIFY2(text(r.err).contains(QStringLiteral("sudo chgrp GRUPO %1 && sudo chmod 0640 %1").arg(ini.fileName())),
                 r.err.constData());

        QVERIFY(ini.setPermissions(everyone & ~QFile::ReadOther));
        r = palms({"list", "--config", site->folder()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.err.contains("aviso"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstPalms)
#include "tst_palms.moc"
