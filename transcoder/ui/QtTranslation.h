// Qt's own texts in Chinese: the standard buttons ("取消", "是"), the file, font and colour
// dialogs and the message boxes come from Qt, in English unless its translation catalogue
// "qtbase_zh_CN" (Debian package qt6-translations-l10n) is loaded. The program speaks
// Chinese whatever the user's locale, so the Chinese catalogue is loaded always.
#pragma once

class QCoreApplication;

// Loads "qtbase_zh_CN" from Qt's translations folder into app (which owns the translator).
// False when the catalogue is missing or unreadable: Qt's texts then stay English.
bool InstallQtChineseTranslation(QCoreApplication& app);
