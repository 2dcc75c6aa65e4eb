// The process entry: installs the window layer's backend and the ANSI code page's conversion,
// makes SIGTERM and SIGINT (the console control events) end the process in order, and hands the
// command line to OwlMain.
#include "platform/owl/ansi_codec.h"
#include "platform/owl/headless/headless_backend.h"
#include "platform/win32/console_ctrl.h"
#include "platform/win32/text_cp932.h"
#include "server/http_window.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"

namespace {

// Hands the end to the UI thread, which stops the server and leaves the loop.
BOOL EndOnControlEvent(DWORD) {
  shell::EndProcess();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (cp932::AnsiIsCp932()) {
    owl::SetAnsiCodec({[](std::string_view ansi) { return cp932::Cp932ToUtf8(ansi); },
                       [](std::string_view utf8) { return cp932::Utf8ToCp932(utf8); },
                       [](unsigned char c) { return cp932::IsLeadByte(c); }});
  }
  // The backend outlives the control-event thread, which may still post while the process ends.
  static auto* backend = new owl::headless::HeadlessBackend();
  owl::SetBackend(backend);
  SetConsoleCtrlHandler(EndOnControlEvent, TRUE);
  // The main frame's client is the server window.
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  return OwlMain(argc, argv);
}
