/*
 * Loads a Qt catalogue and then installs it; if either step fails, no translator is left behind.
 */
#include "transcoder/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtChineseTranslation(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Otherwise app, its parent, would keep the unused object until its own destruction.
    delete translator;
    return false;
  }
  return true;
}
