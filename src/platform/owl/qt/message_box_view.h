// MessageBox on Qt: the buttons of the box type in Windows order (OK Cancel, Yes No Cancel,
// Abort Retry Ignore...), its default button, the icon of MB_ICONSTOP, MB_ICONQUESTION,
// MB_ICONEXCLAMATION or MB_ICONINFORMATION, the text shown as plain text. With a shown owner the
// box is modal to it; MB_TASKMODAL and MB_SYSTEMMODAL make it modal to every window; a box with
// neither blocks no window, as a box without owner does on Windows. Closed without a button it
// answers IDCANCEL when it has Cancel, else its default button. UI thread only.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include "platform/owl/backend.h"
#include "platform/owl/qt/backend_services.h"

class QWidget;

namespace owl::qt {

int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner, BackendServices& services);

}  // namespace owl::qt
