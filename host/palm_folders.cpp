/*
 * Derives the Palm root and import folder from the settings and finds the import folder as it is
 * spelt on disk. importFolderOnDisk drops one trailing slash. When the text then ends in PED/Imp,
 * it asks lookupPathNoCase for that tail below the root, and two spellings raise HostError worded
 * by twinFoldersText.
 */
#include "palm_folders.h"

#include "operation_error.h"

#include "common/nocase_path.h"

#include <QFile>

namespace ped::host {

namespace {

const QString kImportTail = QStringLiteral("PED/Imp");

// Uses Qt's local file-name encoding, so the bytes match what the file system holds.
std::string fileName(const QString &path) { return QFile::encodeName(path).toStdString(); }

} // namespace

QString palmRootFolder(const HostConfig &config)
{
    const QString value = readSettingsFolder(config, QLatin1String(kWebCliKey), QLatin1String(kPalmDirValue));
    // Paths are joined with this platform's separator; an empty value has no
    // last character and gives the root alone.
    return value.endsWith(QLatin1Char('/')) ? value : value + QLatin1Char('/');
}

QString importFolderText(const HostConfig &config) { return palmRootFolder(config) + kImportTail; }

QString twinFoldersText(const NoCaseMatch &twins)
{
    return QStringLiteral("A pasta %1 tem a mesma pasta em mais de uma grafia: %2. Não se sabe qual usar, e "
                          "nenhuma é usada; deixe uma só.")
        .arg(QFile::decodeName(QByteArray::fromStdString(twins.path().parent_path().string())),
             QFile::decodeName(QByteArray::fromStdString(twins.names())));
}

std::string importFolderOnDisk(const QString &folder)
{
    const bool trailingSeparator = folder.endsWith(QLatin1Char('/'));
    const QString withoutSeparator = trailingSeparator ? folder.chopped(1) : folder;
    if (withoutSeparator.endsWith(kImportTail)) {
        // For example, "/palm/PED/Imp/" leaves the root "/palm/", which is taken as written.
        const QString root = withoutSeparator.chopped(kImportTail.size());
        const NoCaseMatch found = lookupPathNoCase(fileName(root), fileName(kImportTail));
        if (found.ambiguous())
            throw HostError(twinFoldersText(found));
        if (found.found())
            return found.path().string() + (trailingSeparator ? "/" : "");
    }
    return fileName(folder);
}

} // namespace ped::host
