// httpApp: the main window in its order, the menu commands and the orderly end from any thread.
#include "shell/http_app.h"

#include <memory>

#include "platform/owl/ui_thread.h"
#include "shell/about_dialog.h"
#include "shell/local_text.h"
#include "shell/log_viewer.h"
#include "shell/option_sheets.h"
#include "platform/win32/environment_block.h"
#include "platform/win32/time_zone.h"
#include "shell/frame_menus.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/value_reader.h"

namespace shell {
namespace {

std::function<void(httpApp&)>& PassHook() {
  static std::function<void(httpApp&)> hook;
  return hook;
}

std::function<HANDLE()>& ViewerAccountSource() {
  static std::function<HANDLE()> source;
  return source;
}

const LocalText kGeneralSheetTitle("Option/General -- config: \"%s\"", "ｵﾌﾟｼｮﾝ/一般 -- 設定名: \"%s\"");
constexpr char kProxySheetTitle[] = "Options/Proxy,Cache";
constexpr char kFileTypesSheetTitle[] = "Options/FileTypes";

std::string Formatted(const char* format, const std::string& profile) {
  std::string text = format;
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, profile);
  return text;
}

}  // namespace

httpApp* ServerApp = nullptr;

void SetPassHookForTest(std::function<void(httpApp&)> hook) { PassHook() = std::move(hook); }

void SetViewerAccountSource(std::function<HANDLE()> source) { ViewerAccountSource() = std::move(source); }

httpApp::httpApp() : TApplication(kApplicationName) { ServerApp = this; }

// The main window goes while the application is whole: its server window reads the
// application's flags as it stops the server.
httpApp::~httpApp() {
  DeleteOptionSheet();
  delete SetMainWindow(nullptr);
  if (ServerApp == this) ServerApp = nullptr;
}

SDIDecFrame* httpApp::Frame() const { return dynamic_cast<SDIDecFrame*>(GetMainWindow()); }

DEFINE_RESPONSE_TABLE1(httpApp, TApplication)
  EV_COMMAND(kCmAbout, CmAbout),
  EV_COMMAND(kCmOptionsGeneral, CmOptionsGeneral),
  EV_COMMAND(kCmOptionsProxyCache, CmOptionsProxyCache),
  EV_COMMAND(kCmOptionsFileTypes, CmOptionsFileTypes),
  EV_COMMAND(kCmCacheOnly, CmCacheOnly),
  EV_COMMAND(kCmOpenLog, CmOpenLog),
  EV_WM_LBUTTONDOWN,
  EV_WM_TIMER,
  EV_WM_HOTKEY,
END_RESPONSE_TABLE;

void httpApp::InitInstance() {
  TApplication::InitInstance();
  if (PassHook()) {
    Post([this] {
      if (PassHook()) PassHook()(*this);
    });
  }
}

void httpApp::InitMainWindow() {
  if (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWMINNOACTIVE) nCmdShow = SW_SHOWNORMAL;

  // The frame's constructor loads the whole configuration: every setting is known below.
  auto frame = std::make_unique<SDIDecFrame>(nullptr, GetName().c_str(), nullptr, true);
  frame->SetIcon(kMainIcon);
  const bool english = frame->settings().English != 0;
  AddFrameMenuResources();
  frame->AssignMenu(english ? kEnglishMenu : kJapaneseMenu);

  // The bars are children of the frame, which deletes them.
  MessageBar = new TMessageBar(frame.get(), kMessageBarPointSize);
  frame->Insert(*MessageBar, TDecoratedFrame::Bottom);
  LookupMessageBar = new TMessageBar(frame.get(), kMessageBarPointSize);
  frame->Insert(*LookupMessageBar, TDecoratedFrame::Bottom);

  // The service's frame cannot be closed or resized by a person.
  if (ServiceMode) frame->Attr.Style = WS_CAPTION | WS_MINIMIZEBOX;

  SetMainWindow(frame.release());

  // The accelerator tables hold no key with a handled command: there is nothing to attach.

  // The kernel layer reads TZ again at every use of the time zone; asking it once here makes a
  // zone that does not parse show now rather than at the first log line.
  char zone[2];
  if (GetEnvironmentVariable("TZ", zone, sizeof zone) > 0) win32::StandardTimeZoneSecondsWest();
}

void httpApp::CmCacheOnly() {
  SDIDecFrame* frame = Frame();
  if (frame == nullptr) return;
  Settings& s = frame->settings();
  s.CacheOnly = s.CacheOnly ? 0 : 1;
  // A key that does not open leaves the change in the running settings only.
  WriteOnOff(s.KeyAccess, ProfileKey(ProfileName) + "\\Cache", "CacheOnly", s.CacheOnly);
}

void httpApp::CmAbout() {
  httpAboutDlg dialog(GetMainWindow());
  dialog.Execute();
}

void httpApp::DeleteOptionSheet() {
  if (OptionSheet == nullptr) return;
  // A sheet still running ends as cancelled: the window layer ends the modal run of a deleted
  // window, and its launcher returns once this launch has.
  OptionSheet->PressButton(PSBTN_CANCEL);
  TPropertySheet* sheet = OptionSheet;
  OptionSheet = nullptr;
  GeneralPage = AliasPage = VHostPage = nullptr;
  delete sheet;
}

int httpApp::RunOptionSheet(const std::string& title, const std::vector<SheetPage>& pages) {
  DeleteOptionSheet();
  OptionSheet = new TPropertySheet(GetMainWindow(), title.c_str());
  AddSheetPages(*OptionSheet, pages, [this](OptionPageKind kind, TPropertyPage* page) {
    if (kind == OptionPageKind::kGeneral) GeneralPage = page;
    if (kind == OptionPageKind::kAliases) AliasPage = page;
    if (kind == OptionPageKind::kVirtualHost) VHostPage = page;
  });
  return OptionSheet->Execute();
}

void httpApp::CmOptionsGeneral() {
  SDIDecFrame* frame = Frame();
  if (frame == nullptr) return;
  const Settings& s = frame->settings();
  const bool english = s.English != 0;
  RunOptionSheet(Formatted(kGeneralSheetTitle.In(!english), ProfileName),
                 GeneralSheetPages(JapaneseSystem != 0, english, s.UseVirtualHost != 0, IsNT != 0));
}

void httpApp::CmOptionsProxyCache() {
  SDIDecFrame* frame = Frame();
  if (frame == nullptr) return;
  RunOptionSheet(kProxySheetTitle, ProxySheetPages(JapaneseSystem != 0, frame->settings().English != 0));
}

void httpApp::CmOptionsFileTypes() {
  TPropertySheet sheet(GetMainWindow(), kFileTypesSheetTitle);
  AddSheetPages(sheet, {kFileTypesSheetPage}, nullptr);
  sheet.Execute();
}

void httpApp::CmOpenLog() {
  SDIDecFrame* frame = Frame();
  if (frame == nullptr) return;
  OpenLogData.FileName.clear();
  const Settings& s = frame->settings();
  const OpenLogChoice choice = OpenLogDialogChoice(s.LogPathCommon, s.DocumentRoot);
  OpenLogData.InitialDir = choice.initialDir;
  OpenLogData.SetFilter(choice.filter.c_str());
  if (TFileOpenDialog(frame, OpenLogData).Execute() == IDOK) RunLogViewer();
}

void httpApp::RunLogViewer(const char* file) {
  SDIDecFrame* frame = Frame();
  if (frame == nullptr) return;
  if (file != nullptr) OpenLogData.FileName = file;
  HANDLE account = nullptr;
  if (ServiceMode && ViewerAccountSource()) account = ViewerAccountSource()();
  // A viewer that does not start shows nothing.
  StartLogViewer(frame->settings().LogViewer, OpenLogData.FileName, account);
}
void httpApp::EvLButtonDown(UINT, const TPoint&) {}
void httpApp::EvTimer(UINT) {}
void httpApp::EvHotKey(int) {}

void EndProcess() {
  owl::PostToUiThread([] {
    if (ServerApp != nullptr) {
      ServerApp->ExitAfterRun = 1;
      ServerApp->ServiceMode = 0;
    }
    PostQuitMessage(0);
  });
}

}  // namespace shell
