/*
 * Finds Qt's Brazilian Portuguese base translation in Qt's translations folder and installs it
 * into the running application.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ped::host {

QTranslator *loadQtTranslations()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        // Deleted now instead of waiting under the application until it ends.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace ped::host
