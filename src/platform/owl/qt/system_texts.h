// The texts the system draws itself rather than the program: the buttons of property sheets and
// message boxes and the labels of the file dialog. They follow the system's language
// (win32::JapaneseSystem), as Windows draws them, whatever language the program's own texts use.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QString>

namespace owl::qt {

// A message box button's text: IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES or IDNO.
QString MessageBoxButtonText(int id);

enum class SheetButton { Ok, Cancel, Apply, Close };
QString SheetButtonText(SheetButton button);

// Loads Qt's own translations of the toolkit's texts (the file dialog's labels) into the
// application when the system is Japanese; without the translation files they stay English.
void InstallToolkitTranslations();

}  // namespace owl::qt
