#pragma once
// Qt's own texts (a line edit's context menu, a child window's system menu,
// the standard buttons) in Brazilian Portuguese, as every other text of the
// application. Every program that shows widgets calls this once, right
// after its application object is made.
class QTranslator;

namespace ped::host {

// Installs Qt's Brazilian Portuguese translation (qtbase_pt_BR, from the
// Debian package qt6-translations-l10n) into the application. Returns the
// installed translator, owned by the application; null when the
// translation is not installed, and Qt's texts then stay in English.
QTranslator *loadQtTranslations();

} // namespace ped::host
