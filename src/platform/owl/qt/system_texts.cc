// The system's button texts in English and Japanese, and Qt's Japanese translations.
#include "platform/owl/qt/system_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/owl/win_messages.h"
#include "platform/win32/os_info.h"

namespace owl::qt {
namespace {

// Chooses the button captions and toolkit translations by the system's language. Each caption is
// an English and Japanese pair built where it is needed, and In turns the right half from UTF-8
// into a QString. The two lookups share no state, while the translator is installed once an
// application object exists.
struct Pair {
  const char* english;
  const char* japanese;  // UTF-8
};

QString In(const Pair& pair) {
  return QString::fromUtf8(win32::JapaneseSystem() ? pair.japanese : pair.english);
}

}  // namespace

QString MessageBoxButtonText(int id) {
  switch (id) {
    case IDOK: return In({"OK", "OK"});
    case IDCANCEL: return In({"Cancel", "キャンセル"});
    case IDABORT: return In({"&Abort", "中止(&A)"});
    case IDRETRY: return In({"&Retry", "再試行(&R)"});
    case IDIGNORE: return In({"&Ignore", "無視(&I)"});
    case IDYES: return In({"&Yes", "はい(&Y)"});
    case IDNO: return In({"&No", "いいえ(&N)"});
  }
  // An id outside the cases gives a null QString, so a caller can tell it from a real caption with
  // isNull.
  return QString();
}

QString SheetButtonText(SheetButton button) {
  switch (button) {
    case SheetButton::Ok: return In({"OK", "OK"});
    case SheetButton::Cancel: return In({"Cancel", "キャンセル"});
    case SheetButton::Apply: return In({"&Apply", "適用(&A)"});
    case SheetButton::Close: return In({"Close", "閉じる"});
  }
  return QString();
}

void InstallToolkitTranslations() {
  if (!win32::JapaneseSystem() || QCoreApplication::instance() == nullptr) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
  const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
  // The application keeps the translator for its life, which is the process's.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // The translator is installed only after a successful load. Otherwise it is deleted at once,
  // since its parent would keep the useless object until the application ends.
  if (translator->load(QStringLiteral("qtbase_ja"), folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace owl::qt
