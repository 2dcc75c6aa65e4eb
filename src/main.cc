// The process entry: blocks the console control events (SIGINT and SIGTERM) before any thread
// exists, installs the window layer's backend (Qt on a desktop whose display answers, headless
// otherwise) and the ANSI code page's conversion, registers the program's icons and dialogs,
// makes the control events end the process in order, installs the dynamic content into the
// server (and reaps the orphans of its programs), and hands the command line to OwlMain.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dynamic/producers.h"
#include "options/access/page_makers.h"
#include "options/server/page_makers.h"
#include "proxy/producers.h"
#include "platform/owl/ansi_codec.h"
#include "platform/owl/headless/headless_backend.h"
#include "platform/win32/console_ctrl.h"
#include "platform/win32/os_info.h"
#include "platform/win32/process.h"
#include "platform/win32/text_cp932.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "server/http_window.h"
#include "shell/command_line.h"
#include "shell/http_app.h"
#include "shell/owl_main.h"
#include "shell/sdi_dec_frame.h"
#ifdef VONDREL_OWL_QT
#include "platform/owl/qt/backend_chooser.h"
#endif

namespace {

constexpr char kUsage[] =
    "Usage: vondrel [PROFILE]        serve PROFILE (\"default\" when none) in a window, or headless\n"
    "       vondrel -[WORD] [PROFILE] serve PROFILE as the service: no window, nothing asked\n"
    "       vondrel PROFILE WORD      the same for PROFILE\n"
    "       vondrel --help | -h       show this text\n"
    "The configuration lives in the store file $VONDREL_HKLM, else /var/lib/vondrel/hklm.reg for\n"
    "root, else ~/.config/vondrel/hklm.reg; vondrel-reg reads and changes it.\n";

// The two words that ask for the usage text, as the only argument. Any other word beginning with
// '-' keeps its meaning: service mode.
bool AsksForUsage(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string word = argv[1];
  return word == "--help" || word == "-h";
}

// Hands the end to the UI thread, which stops the server and leaves the loop.
BOOL EndOnControlEvent(DWORD) {
  shell::EndProcess();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForUsage(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The toolkit starts threads of its own: they must inherit the block, or a signal that reaches
  // one of them ends the process at once (130, 143) without stopping the server.
  BlockConsoleCtrlEvents();
  if (cp932::AnsiIsCp932()) {
    owl::SetAnsiCodec({[](std::string_view ansi) { return cp932::Cp932ToUtf8(ansi); },
                       [](std::string_view utf8) { return cp932::Utf8ToCp932(utf8); },
                       [](unsigned char c) { return cp932::IsLeadByte(c); }});
  }
  resources::RegisterIconResources();
  resources::RegisterDialogResources();
  options_server::InstallPageMakers();
  options_access::InstallPageMakers();
  // The dynamic content plugs into the server before any server runs; what its programs leave
  // running when they end comes to this process, which reaps it (the system's first process may
  // never do so).
  dynamic::InstallProducers();
  proxy::InstallProducers();
  win32::ReapOrphans();
  // A service never shows windows: the command line says whether this is one.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  bool serviceMode = shell::ParseCommandLine(arguments, win32::GetOsVersion().IsNT).ServiceMode;
  std::unique_ptr<owl::Backend> backend;
#ifdef VONDREL_OWL_QT
  backend = owl::qt::MakeBackendIfUsable(serviceMode);
#else
  (void)serviceMode;
#endif
  if (!backend) {
    owl::headless::HeadlessBackend::Options options;
    options.keepHistory = false;
    backend = std::make_unique<owl::headless::HeadlessBackend>(options);
  }
  // The backend outlives the control-event thread, which may still post while the process ends.
  owl::SetBackend(backend.release());
  SetConsoleCtrlHandler(EndOnControlEvent, TRUE);
  // The main frame's client is the server window.
  shell::SetClientWindowFactory([] { return new server::httpWindow(); });
  // In service mode the log viewer runs as the CGI programs' account, whose token the server
  // window holds.
  shell::SetViewerAccountSource([]() -> HANDLE {
    shell::SDIDecFrame* frame = shell::ServerApp ? shell::ServerApp->Frame() : nullptr;
    auto* window = frame ? dynamic_cast<server::httpWindow*>(frame->GetClientWindow()) : nullptr;
    return window ? window->hLogonToken : nullptr;
  });
  return OwlMain(argc, argv);
}
