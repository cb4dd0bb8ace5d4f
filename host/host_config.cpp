/*
 * Reads and writes host.ini, finds the folder holding it, and reads and writes the settings.ini
 * beside it. load checks each key and throws ConfigError naming the key and the file. It resolves
 * relative paths against the configuration folder and records a warning when secrets sit in a file
 * every account can read. save writes the same keys back. configSearchPath and findConfigFolder
 * choose the folder, user locations before system ones. The settings functions work from a loaded
 * HostConfig's folder.
 */
#include "host_config.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace ped::host {

ConfigError::ConfigError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString ConfigError::message() const { return QString::fromUtf8(what()); }

QString HostConfig::hostFile() const { return QDir(folder).filePath(QStringLiteral("host.ini")); }
QString HostConfig::settingsFile() const { return QDir(folder).filePath(QStringLiteral("settings.ini")); }

namespace {

QString requiredText(const QSettings &ini, const QString &file, const QString &key)
{
    // A value of only whitespace counts as missing.
    const QString value = ini.value(key).toString().trimmed();
    if (value.isEmpty())
        throw ConfigError(QStringLiteral("Configuração incompleta: falta a chave \"%1\" em %2.").arg(key, file));
    return value;
}

int portNumber(const QSettings &ini, const QString &file, const QString &key, int fallback)
{
    // An absent key keeps the default; a present but empty or non-numeric one fails. Example:
    // "8080 " gives 8080, while "0" and "70000" are rejected.
    if (!ini.contains(key))
        return fallback;
    bool ok = false;
    const int port = ini.value(key).toString().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw ConfigError(QStringLiteral("Valor inválido para a chave \"%1\" em %2: \"%3\" (esperado um número de 1 a 65535).")
                              .arg(key, file, ini.value(key).toString()));
    return port;
}

// A file named relative to the configuration folder; empty when the key is.
QString configFile(const QSettings &ini, const QString &folder, const QString &key)
{
    const QString value = ini.value(key).toString().trimmed();
    // Example: folder /etc/ped06300 with "certs/a.pem" gives /etc/ped06300/certs/a.pem; an
    // absolute value is kept as given.
    return value.isEmpty() ? QString() : QDir(folder).absoluteFilePath(value);
}

// Whether every account of the machine may read `file`: the file is
// readable by others and every folder above it may be passed through by
// them. A file in a closed home folder is no one else's business.
bool readableByEveryone(const QString &file)
{
    if (!(QFileInfo(file).permissions() & QFileDevice::ReadOther))
        return false;
    // Walks up from the file's folder, and each folder must let others pass through it. cdUp fails
    // only at the root, so reaching it means every folder passed.
    for (QDir dir = QFileInfo(file).absoluteDir();; ) {
        if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
        if (!dir.cdUp())
            return true;
    }
}

// The token opens the application server to whoever holds it, and the
// database's password the office's database: in a file every account may
// read, every account may record history entries or change the tables.
QStringList secretWarnings(const HostConfig &config, const QString &file)
{
    QStringList secrets;
    if (!config.serverToken.isEmpty())
        secrets << QStringLiteral("o token de acesso ao servidor de aplicação (server/token)");
    if (!config.database.password.isEmpty())
        secrets << QStringLiteral("a senha do banco de dados (database/password)");
    // No secrets means no warning, whatever the permissions are.
    if (secrets.isEmpty() || !readableByEveryone(file))
        return {};
    return {QStringLiteral("O arquivo %1 guarda %2 e pode ser lido por todas as contas desta máquina. Deixe-o só "
                           "para quem usa a tela: o grupo dos escriturários (sudo chgrp GRUPO %1 && sudo chmod 0640 "
                           "%1) ou, sendo de uma só conta, o seu dono (chmod 0600 %1).")
                .arg(file, secrets.join(QStringLiteral(" e ")))};
}

} // namespace

HostConfig HostConfig::load(const QString &folder)
{
    HostConfig config;
    // Made absolute, so hostFile and every path resolved below it do not depend on the working
    // directory.
    config.folder = QDir(folder).absolutePath();
    const QString file = config.hostFile();
    if (!QFileInfo(file).isFile())
        throw ConfigError(QStringLiteral("Arquivo de configuração não encontrado: %1.").arg(file));

    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw ConfigError(QStringLiteral("Arquivo de configuração ilegível: %1.").arg(file));

    config.branch = requiredText(ini, file, QStringLiteral("host/branch"));
    // An absent key keeps the default, but a key set to an empty value fails the check below.
    config.locale = ini.value(QStringLiteral("host/locale"), config.locale).toString().trimmed();
    // An unknown name gives QLocale's C locale, so a name that yields C is rejected unless it is
    // literally "C"; "pt_BR" passes.
    if (config.locale.isEmpty() || (QLocale(config.locale).language() == QLocale::C && config.locale != QLatin1String("C")))
        throw ConfigError(QStringLiteral("Valor inválido para a chave \"host/locale\" em %1: \"%2\" (esperado um idioma como pt_BR).")
                              .arg(file, config.locale));
    const QString modules = ini.value(QStringLiteral("host/modules")).toString().trimmed();
    if (!modules.isEmpty())
        config.moduleFolder = QDir(config.folder).absoluteFilePath(modules);
    config.serverHost = ini.value(QStringLiteral("server/host"), config.serverHost).toString().trimmed();
    config.serverPort = portNumber(ini, file, QStringLiteral("server/port"), config.serverPort);
    if (ini.contains(QStringLiteral("server/timeout_ms"))) {
        bool ok = false;
        const int ms = ini.value(QStringLiteral("server/timeout_ms")).toString().toInt(&ok);
        // Accepts 100 ms to 10 minutes; "50" is rejected.
        if (!ok || ms < 100 || ms > 600000)
            throw ConfigError(QStringLiteral("Valor inválido para a chave \"server/timeout_ms\" em %1 (esperado de 100 a 600000).").arg(file));
        config.serverTimeoutMs = ms;
    }
    // The token travels in an HTTP header and sits in an INI file: letters,
    // digits and the signs of base64 and hex only (what openssl rand gives).
    const QVariant token = ini.value(QStringLiteral("server/token"));
    config.serverToken = token.toString().trimmed();
    static const QRegularExpression tokenForm(QStringLiteral("^[A-Za-z0-9._~+/=-]*$"));
    // An unquoted value with commas is read by QSettings as a string list; it is rejected, not
    // joined.
    if (token.typeId() == QMetaType::QStringList || !tokenForm.match(config.serverToken).hasMatch())
        throw ConfigError(QStringLiteral("Valor inválido para a chave \"server/token\" em %1 (só letras, números e os sinais . _ ~ + / = -).")
                              .arg(file));
    config.serverTlsCert = configFile(ini, config.folder, QStringLiteral("server/tls_cert"));
    config.serverTlsKey = configFile(ini, config.folder, QStringLiteral("server/tls_key"));
    config.serverTlsCa = configFile(ini, config.folder, QStringLiteral("server/tls_ca"));
    // The certificate and the key go together; the CA may be given alone.
    if (config.serverTlsCert.isEmpty() != config.serverTlsKey.isEmpty())
        throw ConfigError(QStringLiteral("Configuração incompleta em %1: \"server/tls_cert\" e \"server/tls_key\" vão juntas.").arg(file));

    DatabaseConfig &db = config.database;
    // Upper-cased, so "qsqlite" is accepted.
    db.driver = ini.value(QStringLiteral("database/driver"), db.driver).toString().trimmed().toUpper();
    if (db.driver != QLatin1String("QSQLITE") && db.driver != QLatin1String("QPSQL"))
        throw ConfigError(QStringLiteral("Valor inválido para a chave \"database/driver\" em %1: \"%2\" (esperado QSQLITE ou QPSQL).")
                              .arg(file, db.driver));
    db.database = requiredText(ini, file, QStringLiteral("database/name"));
    if (db.driver == QLatin1String("QSQLITE")) {
        // For SQLite, the name is a file path, resolved against the configuration folder.
        db.database = QDir(config.folder).absoluteFilePath(db.database);
    } else {
        db.host = requiredText(ini, file, QStringLiteral("database/host"));
        db.port = portNumber(ini, file, QStringLiteral("database/port"), db.port);
        // User and password are optional and not trimmed, so spaces in a password are kept.
        db.user = ini.value(QStringLiteral("database/user")).toString();
        db.password = ini.value(QStringLiteral("database/password")).toString();
    }
    // Runs after every field is set, since it inspects the token and the password.
    config.warnings = secretWarnings(config, file);
    return config;
}

void HostConfig::save() const
{
    QDir().mkpath(folder);
    QSettings ini(hostFile(), QSettings::IniFormat);
    // Clearing first means a key not written below disappears from the file. An empty optional
    // value removes the old key, but keys outside these are lost as well.
    ini.clear();
    ini.setValue(QStringLiteral("host/branch"), branch);
    ini.setValue(QStringLiteral("host/locale"), locale);
    if (!moduleFolder.isEmpty())
        ini.setValue(QStringLiteral("host/modules"), moduleFolder);
    ini.setValue(QStringLiteral("server/host"), serverHost);
    ini.setValue(QStringLiteral("server/port"), serverPort);
    ini.setValue(QStringLiteral("server/timeout_ms"), serverTimeoutMs);
    const std::pair<const char *, QString> optional[] = {
        {"server/token", serverToken}, {"server/tls_cert", serverTlsCert},
        {"server/tls_key", serverTlsKey}, {"server/tls_ca", serverTlsCa}};
    // Only non-empty values are written; load reads an absent key as empty.
    for (const auto &[key, value] : optional)
        if (!value.isEmpty())
            ini.setValue(QLatin1String(key), value);
    ini.setValue(QStringLiteral("database/driver"), database.driver);
    ini.setValue(QStringLiteral("database/name"), database.database);
    // The server fields are written only for QPSQL, matching load, which reads them only then.
    if (database.driver == QLatin1String("QPSQL")) {
        ini.setValue(QStringLiteral("database/host"), database.host);
        ini.setValue(QStringLiteral("database/port"), database.port);
        ini.setValue(QStringLiteral("database/user"), database.user);
        ini.setValue(QStringLiteral("database/password"), database.password);
    }
    ini.sync();
}

QStringList configSearchPath(const QStringList &systemFolders)
{
    QStringList folders;
    // Each generic configuration location gets a ped06300 subfolder, ahead of the system folders.
    // removeDuplicates keeps the first occurrence, so this order holds.
    for (const QString &base : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        folders << QDir(base).filePath(QStringLiteral("ped06300"));
    folders << systemFolders;
    folders.removeDuplicates();
    return folders;
}

QStringList configSearchPath()
{
    // Both folders lie under the build's system configuration directory, the xdg one first.
    return configSearchPath({QStringLiteral(PED_SYSCONFDIR "/xdg/ped06300"), QStringLiteral(PED_SYSCONFDIR "/ped06300")});
}

QString findConfigFolder(const QStringList &searchPath)
{
    QStringList files;
    QStringList unreadable;
    for (const QString &folder : searchPath) {
        const QString file = QDir(folder).filePath(QStringLiteral("host.ini"));
        const QFileInfo info(file);
        // A file this account may not read (the application server's own,
        // which holds its secrets) is passed over: a later folder may hold
        // the desktop's.
        if (info.isFile() && info.isReadable())
            return folder;
        // Unreadable files are collected only to explain the failure.
        if (info.isFile())
            unreadable << file;
        files << file;
    }
    QString text = QStringLiteral("Arquivo de configuração não encontrado: procurado em %1.").arg(files.join(QStringLiteral(", ")));
    if (!unreadable.isEmpty())
        text += QStringLiteral(" Este usuário não pode ler %1 (a configuração do servidor de aplicação, com os seus "
                               "segredos); a configuração dos computadores dos usuários fica em %2.")
                    .arg(unreadable.join(QStringLiteral(", ")), files.value(files.size() > 1 ? 1 : 0));
    // Thrown whenever no folder qualifies; an empty search path gives a message with an empty
    // list.
    throw ConfigError(text);
}

QString readSettingsValue(const HostConfig &config, const QString &keyPath, const QString &valueName)
{
    // A missing settings.ini reads as empty without creating it; only writeSettingsValue creates
    // it.
    if (!QFileInfo(config.settingsFile()).isFile())
        return {};
    QSettings settings(config.settingsFile(), QSettings::IniFormat);
    const QVariant value = settings.value(keyPath + QLatin1Char('/') + valueName);
    // A value that cannot be converted to text reads as empty.
    return value.typeId() == QMetaType::QString || value.canConvert<QString>() ? value.toString() : QString();
}

QString readSettingsFolder(const HostConfig &config, const QString &keyPath, const QString &valueName)
{
    const QString value = readSettingsValue(config, keyPath, valueName);
    // Absolute values are kept as they are. A relative one is resolved against the configuration
    // folder and cleaned, and cleanPath drops a trailing slash, which is restored below. Example:
    // "data/in/" with folder /etc/p gives /etc/p/data/in/.
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    const QString folder = QDir::cleanPath(QDir(config.folder).absoluteFilePath(value));
    return value.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('/')) ? folder + QLatin1Char('/') : folder;
}

void writeSettingsValue(const HostConfig &config, const QString &keyPath, const QString &valueName,
                        const QString &value)
{
    QSettings settings(config.settingsFile(), QSettings::IniFormat);
    // The key path and value name form an INI group and key. Example: "Paths" and "Import" give
    // "Paths/Import".
    settings.setValue(keyPath + QLatin1Char('/') + valueName, value);
    settings.sync();
}

} // namespace ped::host
