// Where the desktop's programs find their configuration when none is named,
// and how the folders of the settings are read: real folders and files in a
// temporary folder standing for the user's home, the system's XDG folders
// and /etc/ped06300.
#include "host/host_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ped::host;

namespace {

void writeHostIni(const QString &folder, const QString &branch)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("host.ini")));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write("[host]\nbranch=" + branch.toUtf8() + "\n[database]\nname=retaguarda.sqlite\n");
}

} // namespace

class TstConfigLookup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The user's folder and two system folders, as XDG names them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("home/.config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("xdg-a") + QLatin1Char(':') + path("xdg-b")));
    }

    void searchPathInOrder()
    {
        QCOMPARE(configSearchPath({path("etc/ped06300")}),
                 (QStringList{path("home/.config/ped06300"), path("xdg-a/ped06300"), path("xdg-b/ped06300"),
                              path("etc/ped06300")}));
    }

    // Each row: which folders hold host.ini (a letter each: user, XDG a,
    // XDG b, /etc/ped06300), and whose is read.
    void firstFolderWithHostIniWins_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the user's alone") << "u" << "u";
        QTest::newRow("the user's before the system's") << "uabe" << "u";
        QTest::newRow("no user's: the first XDG folder") << "abe" << "a";
        QTest::newRow("the second XDG folder") << "be" << "b";
        QTest::newRow("no XDG folder: /etc/ped06300") << "e" << "e";
    }
    void firstFolderWithHostIniWins()
    {
        QFETCH(QString, present);
        QFETCH(QString, chosen);
        const QMap<QChar, QString> folders{{'u', path("home/.config/ped06300")},
                                           {'a', path("xdg-a/ped06300")},
                                           {'b', path("xdg-b/ped06300")},
                                           {'e', path("etc/ped06300")}};
        for (const QChar c : present)
            writeHostIni(folders[c], QString(c));
        // A user's folder with the settings alone does not count.
        QDir().mkpath(folders['u']);
        QFile(QDir(folders['u']).filePath(QStringLiteral("settings.ini"))).open(QIODevice::WriteOnly);

        const QString found = findConfigFolder(configSearchPath({path("etc/ped06300")}));
        QCOMPARE(found, folders[chosen.front()]);
        // The configuration read is that folder's, its files taken from it.
        const HostConfig config = HostConfig::load(found);
        QCOMPARE(config.branch, chosen);
        QCOMPARE(config.database.database, QDir(found).filePath(QStringLiteral("retaguarda.sqlite")));
        QCOMPARE(config.settingsFile(), QDir(found).filePath(QStringLiteral("settings.ini")));
    }

    // The application server's host.ini is readable by its own group only:
    // a clerk's account passes it over for the next one, and when it is the
    // only one, the message says why it was not read. As root every file is
    // readable, so the lookup runs in a child process as "nobody".
    void unreadableHostIniIsPassedOver_data()
    {
        QTest::addColumn<bool>("desktopsToo");
        QTest::newRow("the desktop's after it") << true;
        QTest::newRow("the server's alone") << false;
    }
    void unreadableHostIniIsPassedOver()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to look as another account");
        QFETCH(bool, desktopsToo);
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
        writeHostIni(path("xdg-a/ped06300"), QStringLiteral("servidor"));
        QVERIFY(QFile::setPermissions(path("xdg-a/ped06300/host.ini"), QFile::ReadOwner | QFile::WriteOwner));
        if (desktopsToo)
            writeHostIni(path("etc/ped06300"), QStringLiteral("desktop"));
        for (const char *folder : {"home", "home/.config", "xdg-a", "xdg-a/ped06300", "etc", "etc/ped06300"})
            QFile::setPermissions(path(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther);

        int pipe[2];
        QVERIFY(::pipe(pipe) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            QByteArray answer;
            try {
                answer = ("found " + findConfigFolder(configSearchPath({path("etc/ped06300")}))).toUtf8();
            } catch (const ConfigError &e) {
                answer = ("error " + e.message()).toUtf8();
            }
            (void)!::write(pipe[1], answer.constData(), std::size_t(answer.size()));
            ::_exit(0);
        }
        ::close(pipe[1]);
        QByteArray answer;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, n);
        ::close(pipe[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (desktopsToo) {
            QCOMPARE(QString::fromUtf8(answer), "found " + path("etc/ped06300"));
        } else {
            QVERIFY2(answer.startsWith("error Arquivo de configuração não encontrado"), answer.constData());
            QVERIFY2(answer.contains("Este usuário não pode ler " + path("xdg-a/ped06300/host.ini").toUtf8()),
                     answer.constData());
        }
    }

    void noneFoundNamesEveryPlace()
    {
        QDir().mkpath(path("home/.config/ped06300"));
        try {
            findConfigFolder(configSearchPath({path("etc/ped06300")}));
            QFAIL("found a configuration where there is none");
        } catch (const ConfigError &e) {
            QCOMPARE(e.message(), QStringLiteral("Arquivo de configuração não encontrado: procurado em %1, %2, %3, %4.")
                                      .arg(path("home/.config/ped06300/host.ini"), path("xdg-a/ped06300/host.ini"),
                                           path("xdg-b/ped06300/host.ini"), path("etc/ped06300/host.ini")));
        }
    }

    // A folder of the settings is made absolute when read, from the
    // configuration folder, whatever the process's current folder is then.
    void settingsFoldersAreTakenFromTheConfigurationFolder_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read"); // "<cfg>" stands for the configuration folder
        QTest::newRow("a name") << "palm" << "<cfg>/palm";
        QTest::newRow("a name and a slash") << "palm/" << "<cfg>/palm/";
        QTest::newRow("dotted") << "./dados/./palm" << "<cfg>/dados/palm";
        QTest::newRow("through the parent") << "../palm" << "<parent>/palm";
        QTest::newRow("the folder itself") << "." << "<cfg>";
        QTest::newRow("absolute") << "/srv/palm" << "/srv/palm";
        QTest::newRow("absolute with a slash") << "/srv/palm/" << "/srv/palm/";
        QTest::newRow("absolute, as written") << "/srv//palm/./" << "/srv//palm/./";
        QTest::newRow("empty") << "" << "";
    }
    void settingsFoldersAreTakenFromTheConfigurationFolder()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        writeHostIni(path("cfg"), QStringLiteral("01"));
        const HostConfig config = HostConfig::load(path("cfg"));
        writeSettingsValue(config, QLatin1String(kWebCliKey), QLatin1String(kPalmDirValue), written);
        read.replace(QStringLiteral("<cfg>"), path("cfg")).replace(QStringLiteral("<parent>"), m_dir->path());

        const QString before = QDir::currentPath();
        QVERIFY(QDir().mkpath(path("home")));
        QVERIFY(QDir::setCurrent(path("home")));
        const QString got = readSettingsFolder(config, QLatin1String(kWebCliKey), QLatin1String(kPalmDirValue));
        QDir::setCurrent(before);
        QCOMPARE(got, read);
        // The plain value is still the text as written.
        QCOMPARE(readSettingsValue(config, QLatin1String(kWebCliKey), QLatin1String(kPalmDirValue)), written);
    }

    // A secret in host.ini that every account of the machine may read (the
    // file readable by others, every folder above it open to them) is said,
    // naming the file and how to close it; the configuration loads all the
    // same. Modes are looked at, not tried: root reads everything.
    void secretsReadableByEveryoneAreSaid_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("folderOpen");
        QTest::addColumn<QString>("secrets"); // what the warning names; empty: no warning
        const QByteArray token = "[host]\nbranch=01\n[server]\ntoken=abc\n[database]\nname=r.sqlite\n";
        const QByteArray password = "[host]\nbranch=01\n[database]\ndriver=QPSQL\nname=r\nhost=db\npassword=segredo\n";
        const QByteArray both = "[host]\nbranch=01\n[server]\ntoken=abc\n[database]\ndriver=QPSQL\nname=r\nhost=db\n"
                                "password=segredo\n";
        const QByteArray none = "[host]\nbranch=01\n[database]\nname=r.sqlite\n";
        const QString tokenText = QStringLiteral("o token de acesso ao servidor de aplicação (server/token)");
        const QString passwordText = QStringLiteral("a senha do banco de dados (database/password)");
        QTest::newRow("token open to all") << token << 0644 << true << tokenText;
        QTest::newRow("password open to all") << password << 0644 << true << passwordText;
        QTest::newRow("both open to all") << both << 0604 << true << tokenText + QStringLiteral(" e ") + passwordText;
        QTest::newRow("token for the group") << token << 0640 << true << QString();
        QTest::newRow("token in a closed folder") << token << 0644 << false << QString();
        QTest::newRow("no secret") << none << 0644 << true << QString();
    }
    void secretsReadableByEveryoneAreSaid()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, fileMode);
        QFETCH(bool, folderOpen);
        QFETCH(QString, secrets);
        const QString file = path("cfg/host.ini");
        QVERIFY(QDir().mkpath(path("cfg")));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ini);
        out.close();
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path("cfg")).constData(), folderOpen ? 0755 : 0700) == 0);

        const HostConfig config = HostConfig::load(path("cfg"));
        QCOMPARE(config.branch, QStringLiteral("01"));
        if (secrets.isEmpty()) {
            QCOMPARE(config.warnings, QStringList());
            return;
        }
        QCOMPARE(config.warnings,
                 QStringList{QStringLiteral("O arquivo %1 guarda %2 e pode ser lido por todas as contas desta máquina. "
                                            "Deixe-o só para quem usa a tela: o grupo dos escriturários (sudo chgrp "
                                            "GRUPO %1 && sudo chmod 0640 %1) ou, sendo de uma só conta, o seu dono "
                                            "(chmod 0600 %1).")
                                 .arg(file, secrets)});
    }

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TstConfigLookup)
#include "tst_config_lookup.moc"
