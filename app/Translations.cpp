#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace {

// Qt's Chinese texts, less the system error strings (the "QIODevice"
// context, which Qt's error texts of errno values come from): a failing
// file's reason stays the system's own, as the lines on standard error and
// the maintainers' searches have it.
class DialogTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    if (context != nullptr && std::strcmp(context, "QIODevice") == 0) return {};
    return QTranslator::translate(context, sourceText, disambiguation, n);
  }
};

}  // namespace

bool InstallQtTranslations(QCoreApplication& app) {
  // The catalogue "qt" loads qtbase and the other modules' files it names.
  auto* translator = new DialogTranslator(&app);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  if (!translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}
