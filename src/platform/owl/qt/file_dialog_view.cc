// The file dialog and the conversion of its filter.
#include "platform/owl/qt/file_dialog_view.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

#include "platform/owl/file_dialog.h"
#include "platform/owl/qt/qt_text.h"

namespace owl::qt {

QStringList NameFilters(std::string_view filter) {
  QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    if (patterns.isEmpty()) continue;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the last parentheses: a description that already ends with
    // exactly these is kept, any other gets them appended.
    const QString tail = QStringLiteral("(") + patterns + QStringLiteral(")");
    filters << (description.endsWith(tail) ? description : (description + QStringLiteral(" ") + tail).trimmed());
  }
  return filters;
}

bool RunFileDialog(FileDialogRequest& request, QWidget* owner, BackendServices& services) {
  if (services.Quitting()) return false;
  QFileDialog dialog(owner, ToQt(request.title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const bool mustExist = (request.flags & OFN_FILEMUSTEXIST) != 0;
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = NameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.initialDir.empty()) dialog.setDirectory(ToQt(request.initialDir));
  if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));
  if (!request.defaultExt.empty()) dialog.setDefaultSuffix(ToQt(request.defaultExt));
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
  // The detail view's columns fit what they hold: their fixed widths clip sizes and types in a
  // wider script (Japanese).
  if (auto* files = dialog.findChild<QTreeView*>()) {
    for (int column = 1; column < files->header()->count(); ++column) {
      files->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  QEventLoop loop;
  QObject::connect(&dialog, &QFileDialog::finished, &loop, [&loop] { loop.exit(0); });
  dialog.show();
  services.RunNestedLoop(loop);
  if (dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().first();
  if (mustExist && !QFileInfo(chosen).isFile()) return false;
  request.fileName = FromQt(chosen);
  return true;
}

}  // namespace owl::qt
