// The message box: QMessageBox with its buttons added one role for all, so that they keep the
// order given, and a loop of its own that a quit ends.
#include "platform/owl/qt/message_box_view.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <map>

#include "platform/owl/message_box.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/qt/system_texts.h"
#include "platform/owl/win_messages.h"

namespace owl::qt {
namespace {

// Builds a QMessageBox from the request, shows it without blocking and waits in a local loop run
// by the services, so that a quit can end the wait. The clicked button is then looked up in a map
// from buttons to Windows answers.
QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int ShowMessageBox(const MessageBoxRequest& request, QWidget* owner, BackendServices& services) {
  const int fallback = DefaultMessageBoxButton(request.type);
  // During a quit no box appears and the caller gets the default answer.
  if (services.Quitting()) return fallback;
  QMessageBox box(owner);
  box.setWindowTitle(ToQt(request.caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQt(request.text));
  box.setIcon(IconOf(request.type));
  int buttons[3];
  const int count = MessageBoxButtons(request.type, buttons);
  std::map<const QAbstractButton*, int> answers;
  bool hasCancel = false;
  for (int i = 0; i < count; ++i) {
    QPushButton* button = box.addButton(MessageBoxButtonText(buttons[i]), QMessageBox::ActionRole);
    answers[button] = buttons[i];
    if (buttons[i] == IDCANCEL) {
      hasCancel = true;
      box.setEscapeButton(button);
    }
    if (buttons[i] == fallback) box.setDefaultButton(button);
  }
  // A single button also answers Esc. A Yes No box gets no escape button, and as its buttons share
  // one role Qt picks none either, so Esc does not close it.
  if (count == 1) box.setEscapeButton(box.defaultButton());
  if (request.type & (MB_TASKMODAL | MB_SYSTEMMODAL)) {
    box.setWindowModality(Qt::ApplicationModal);
  } else {
    box.setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
  }
  QEventLoop loop;
  // With the loop as context the connection ends with the loop, which is destroyed before the box.
  QObject::connect(&box, &QMessageBox::finished, &loop, [&loop] { loop.exit(0); });
  box.show();
  if (request.type & MB_SETFOREGROUND) {
    box.raise();
    box.activateWindow();
  }
  services.RunNestedLoop(loop);
  auto it = answers.find(box.clickedButton());
  if (it != answers.end()) return it->second;
  // Reached without a click, for instance when a quit ended the loop.
  return hasCancel ? IDCANCEL : fallback;
}

}  // namespace owl::qt
