/*
 * Finds a screen module's file and runs one of its entries. modulePath chooses the folder: the
 * configured one, else beside the executable, else the installed-tree path. runModuleEntry keeps
 * one QLibrary per path in a static map, loads it on first need, resolves the named entry and
 * calls it. Each loading failure becomes a HostError naming the path in native form.
 */
#include "module_loader.h"

#include "host/operation_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>

namespace ped::hostapp {

QString modulePath(const QString &folder, const QString &fileName)
{
    if (!folder.isEmpty())
        return QDir(folder).filePath(fileName);
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    const QString beside = executableFolder.filePath(fileName);
    // A file beside the executable wins, so a build tree runs without installing.
    if (QFileInfo::exists(beside))
        return beside;
    // Named even when missing, so the error shows where an installed host
    // expected its module.
    return QDir::cleanPath(executableFolder.filePath(QStringLiteral(PED_MODULE_FOLDER_FROM_BINDIR "/") + fileName));
}

void runModuleEntry(const QString &path, const char *entryName)
{
    using ped::host::HostError;
    using Entry = void (*)();

    // Loaded modules stay loaded for the life of the host.
    static std::map<QString, std::unique_ptr<QLibrary>> loaded;
    // operator[] makes an empty slot for a new path. A failed load leaves the library unloaded, so
    // a later call tries again.
    auto &library = loaded[path];
    if (!library)
        library = std::make_unique<QLibrary>(path);
    if (!library->isLoaded()) {
        // Existence is checked first, so a missing file gets its own message rather than the
        // loader's error text.
        if (!QFileInfo::exists(path))
            throw HostError(QStringLiteral("Módulo não encontrado: %1.").arg(QDir::toNativeSeparators(path)));
        if (!library->load())
            throw HostError(QStringLiteral("Não foi possível carregar o módulo %1: %2")
                                .arg(QDir::toNativeSeparators(path), library->errorString()));
    }
    const auto entry = reinterpret_cast<Entry>(library->resolve(entryName));
    if (!entry)
        throw HostError(QStringLiteral("O módulo %1 não tem a rotina de entrada %2.")
                            .arg(QDir::toNativeSeparators(path), QLatin1String(entryName)));
    entry();
}

} // namespace ped::hostapp
