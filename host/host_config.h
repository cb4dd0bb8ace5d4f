#pragma once
// The host application's configuration folder:
//
//   host.ini      branch, locale, application server address, database
//   settings.ini  stands in for the Windows registry: the same key paths
//                 with "/" between the parts, read with QSettings; its
//                 folders (PALMDir, the Palm Desktop's Path) are read with
//                 readSettingsFolder, relative ones from this folder
//
// host.ini keys (defaults in brackets):
//   host/branch         current branch, FiliProc (required)
//   host/locale         [pt_BR] the application's locale
//   host/modules        [the host executable's folder] where screen modules are
//   server/host         [127.0.0.1] application server, WebURL
//   server/port         [8211] WebPort
//   server/timeout_ms   [10000] bound on every connect and call
//   server/token        [none] shared secret: the server asks it of every
//                       call, the screen's connection sends it
//   server/tls_cert, server/tls_key   [none] PEM files (relative to the
//                       folder): the server speaks HTTPS with them
//   server/tls_ca       [none] PEM file (relative to the folder): the screen's
//                       connection speaks HTTPS and trusts only this certificate
//   database/driver     [QSQLITE] or QPSQL
//   database/name       SQLite file (relative to the folder) or database name (required)
//   database/host, database/port [5432], database/user, database/password   QPSQL only
//
// Missing or wrong values end in a ConfigError that names the file and the
// key, so an operator knows what to fix. What is unsafe but workable (a
// token any account of the machine may read) is said in `warnings`, which
// the programs print on standard error.
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace ped::host {

class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const QString &message);
    QString message() const;
};

struct DatabaseConfig {
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString database;                           // SQLite file (relative to the config folder) or PostgreSQL database name
    QString host;                               // PostgreSQL only
    int port = 5432;                            // PostgreSQL only
    QString user;                               // PostgreSQL only
    QString password;                           // PostgreSQL only
};

struct HostConfig {
    QString folder;       // the configuration folder itself
    QString branch;       // FiliProc
    QString locale = QStringLiteral("pt_BR");
    QString serverHost = QStringLiteral("127.0.0.1"); // WebURL
    int serverPort = 8211;                            // WebPort
    int serverTimeoutMs = 10000; // bound on every connect and call
    QString serverToken;   // shared secret of server and desktops; empty: none
    QString serverTlsCert; // the server's certificate (PEM), absolute; empty: plain HTTP
    QString serverTlsKey;  // its private key (PEM), absolute
    QString serverTlsCa;   // what the desktops trust (PEM), absolute; empty: plain HTTP
    DatabaseConfig database;
    // Where the host looks for its screen modules (host/modules); empty
    // means the host executable's own folder.
    QString moduleFolder;
    // What load() found unsafe, in Portuguese sentences that name the file
    // and say how to mend it; the configuration is used all the same.
    QStringList warnings;

    QString hostFile() const;     // folder/host.ini
    QString settingsFile() const; // folder/settings.ini

    // Reads folder/host.ini. Throws ConfigError.
    static HostConfig load(const QString &folder);
    // Writes folder/host.ini from these values (used by the demo set-up and tests).
    void save() const;
};

// Where the desktop's programs (ped06300-host, `ped06300 import`) find their
// configuration folder when none is named (--config): the first of these
// folders that holds host.ini, so that every account of the machine works
// with the system's folder and an account may keep one of its own:
//   1. the user's: $XDG_CONFIG_HOME/ped06300 (~/.config/ped06300);
//   2. the system's, for the desktops: each of $XDG_CONFIG_DIRS with
//      /ped06300 (/etc/xdg/ped06300 when it is not set);
//   3. `systemFolders`: /etc/xdg/ped06300, where the package puts the
//      desktops' default, even under a desktop session whose
//      $XDG_CONFIG_DIRS leaves /etc/xdg out; then /etc/ped06300, the
//      application server's folder, for an office that keeps one
//      configuration for both.
QStringList configSearchPath(const QStringList &systemFolders);
QStringList configSearchPath(); // with the installation's two system folders
// The first folder of `searchPath` that holds host.ini. Throws ConfigError
// naming every file looked for when none does.
QString findConfigFolder(const QStringList &searchPath);

// Registry key path of the screen's settings and the value names in it.
inline constexpr const char *kWebCliKey = "Software/VEXMORA/Sistemas Integrados Vexmora/WebCli";
inline constexpr const char *kPalmDirValue = "PALMDir";
// Where the Palm Desktop keeps its users file; read by the HotSync stand-in.
inline constexpr const char *kPalmDesktopKey = "Software/Palm Desktop/Core";
inline constexpr const char *kPalmDesktopPathValue = "Path";

// A text value of the registry stand-in; empty when the file, the key or the
// value is missing, as a registry read of a missing key gives.
QString readSettingsValue(const HostConfig &config, const QString &keyPath, const QString &valueName);
// A folder of the registry stand-in (PALMDir, the Palm Desktop's Path),
// made absolute when read: a relative folder is taken from the
// configuration folder, never from the process's current folder, which an
// import leaves in a Backup folder. An absolute or empty value comes back
// as it is written, a trailing "/" kept.
QString readSettingsFolder(const HostConfig &config, const QString &keyPath, const QString &valueName);
void writeSettingsValue(const HostConfig &config, const QString &keyPath, const QString &valueName,
                        const QString &value);

} // namespace ped::host
