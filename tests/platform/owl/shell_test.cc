// What the desktop shell shows and reports: the tray icon and its clicks, a restarted tray host,
// captions and message bar texts set from server threads, the global hot key, menu commands that
// travel up to the application, and the file-open dialog.
#include <cstring>
#include <thread>

#include "owl_fixture.h"
#include "platform/owl/file_dialog.h"
#include "platform/owl/global_hot_key.h"
#include "platform/owl/tray_icon.h"
#include "sample_app.h"

namespace owltest {
namespace {

class ShellTest : public OwlTest {
 protected:
  // Runs `body` inside the message loop of a sample application, then ends the loop.
  void RunInLoop(const std::function<void(SampleApp&)>& body) {
    app_.onStart = [&](SampleApp& a) {
      a.Post([&] {
        body(a);
        PostQuitMessage(-1);
      });
    };
    ASSERT_EQ(app_.Run(), -1);
  }
  static NOTIFYICONDATA Icon(HWND owner, HICON icon, const char* tip) {
    NOTIFYICONDATA data{};
    data.cbSize = 488;
    data.hWnd = owner;
    data.uID = 1001;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 7;
    data.hIcon = icon;
    std::strncpy(data.szTip, tip, sizeof data.szTip - 1);
    return data;
  }

  Log log_;
  SampleApp app_{log_};
};

TEST_F(ShellTest, TrayIconIsAddedOnceReportsClicksAndComesBackAfterTheHostRestarts) {
  RunInLoop([&](SampleApp& a) {
    HICON idle = LoadIcon(nullptr, 1001);
    NOTIFYICONDATA data = Icon(a.client, idle, "Vondrel");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data));  // the icon exists
    DestroyIcon(idle);
    // A server thread changes icon and tip; the change is applied on the UI thread, in order.
    std::thread([&] {
      HICON busy = LoadIcon(nullptr, 1013);
      NOTIFYICONDATA change = Icon(a.client, busy, "Ready");
      EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &change));
      DestroyIcon(busy);  // at once, as the status code does
    }).join();
    backend_.RunPendingWork();
    ASSERT_EQ(owl::TrayIcons().size(), 1u);
    EXPECT_EQ(owl::TrayIcons()[0].iconId, 1013);
    EXPECT_EQ(owl::TrayIcons()[0].tip, "Ready");

    ASSERT_TRUE(backend_.ClickTray(WM_RBUTTONDOWN));
    backend_.RunPendingWork();
    EXPECT_EQ(log_.back(), "tray 1001 516");  // the callback at its window: (id, WM_RBUTTONDOWN)

    backend_.RestartTrayHost();
    EXPECT_TRUE(owl::TrayIcons().empty());
    backend_.RunPendingWork();
    EXPECT_EQ(log_.back(), "TaskbarCreated");  // reaches the client, a child window
    data.hIcon = nullptr;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data));

    backend_.SetTrayAvailable(false);  // no tray host: the add fails and may be retried
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_TRUE(owl::TrayIcons().empty());
  });
  std::vector<owl::headless::TrayRecord> tray = backend_.TrayLog();
  ASSERT_EQ(tray.size(), 5u);
  EXPECT_EQ(tray[0].op, NIM_ADD);
  EXPECT_EQ(tray[0].iconId, 1001);
  EXPECT_EQ(tray[0].tip, "Vondrel");
  EXPECT_EQ(tray[1].op, NIM_MODIFY);
  EXPECT_EQ(tray[3].op, NIM_DELETE);
  EXPECT_FALSE(tray[4].accepted);
}

TEST_F(ShellTest, CaptionsAndBarTextsSetFromAnotherThreadAreShownInOrder) {
  RunInLoop([&](SampleApp& a) {
    std::thread([&] {
      for (int i = 0; i < 50; ++i) {
        a.frame->SetCaption("status " + std::to_string(i));
        a.lookupBar->SetText("lookup " + std::to_string(i));
      }
    }).join();
  });
  // Run ended only after the posted texts; the frame is gone with the application's pass.
  std::vector<std::string> captions, bars;
  for (const owl::headless::TextRecord& text : backend_.Texts()) {
    (text.kind == owl::WindowKind::MessageBar ? bars : captions).push_back(text.text);
  }
  ASSERT_EQ(captions.size(), 51u);
  EXPECT_EQ(captions[0], "sample");  // the application's name, the frame's first caption
  EXPECT_EQ(captions[50], "status 49");
  ASSERT_EQ(bars.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(bars[i], "lookup " + std::to_string(i));
}

TEST_F(ShellTest, AGlobalHotKeyIsRegisteredOnceAndReachesItsWindow) {
  RunInLoop([&](SampleApp& a) {
    EXPECT_TRUE(RegisterHotKey(a.client, 1, MOD_CONTROL | MOD_ALT, 'H'));
    EXPECT_FALSE(RegisterHotKey(a.frame, 2, MOD_CONTROL | MOD_ALT, 'H'));  // the key is taken
    std::thread([&] { EXPECT_TRUE(backend_.PressHotKey(MOD_CONTROL | MOD_ALT, 'H')); }).join();
    backend_.RunPendingWork();
    EXPECT_EQ(log_, (Log{"hotkey 1"}));
    EXPECT_TRUE(UnregisterHotKey(a.client, 1));
    EXPECT_FALSE(backend_.PressHotKey(MOD_CONTROL | MOD_ALT, 'H'));
    backend_.SetHotKeysAvailable(false);  // another client holds the key, or no grab exists
    EXPECT_FALSE(RegisterHotKey(a.client, 1, MOD_CONTROL | MOD_ALT, 'H'));
  });
}

TEST_F(ShellTest, MenuCommandsTravelUpToTheApplicationAndExitClosesTheMainWindow) {
  app_.onStart = [&](SampleApp& a) {
    EXPECT_TRUE(a.frame->UserCommand(kCmAbout));
    EXPECT_FALSE(a.frame->UserCommand(24333));  // grayed in the menu bar
    // The tray menu belongs to the client; the client and the frame do not handle About.
    TPopupMenu menu;
    menu.AppendMenu(MF_STRING, kCmAbout, "&About...");
    menu.AppendMenu(MF_STRING, CM_EXIT, "E&xit");
    backend_.AnswerMenu(kCmAbout);
    menu.TrackPopupMenu(TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, TPoint(100, 200), 0, a.client);
    backend_.AnswerMenu(CM_EXIT);
    menu.TrackPopupMenu(TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, TPoint(100, 200), 0, a.client);
  };
  EXPECT_EQ(app_.Run(), 0);
  EXPECT_EQ(log_, (Log{"app about", "app about", "client CanClose"}));
  EXPECT_EQ(backend_.Menus()[0].point, TPoint(100, 200));
}

TEST_F(ShellTest, FileOpenDialogTakesTheScriptedChoiceOrKeepsTheName) {
  TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Log Files (*.log)|*.log|", nullptr, "/var/log");
  data.FileName = "old.log";
  backend_.AnswerFileDialog(std::nullopt);
  EXPECT_EQ(TFileOpenDialog(nullptr, data).Execute(), IDCANCEL);
  EXPECT_EQ(data.FileName, "old.log");
  backend_.AnswerFileDialog("/var/log/access.log");
  EXPECT_EQ(TFileOpenDialog(nullptr, data).Execute(), IDOK);
  EXPECT_EQ(data.FileName, "/var/log/access.log");
  ASSERT_EQ(backend_.FileDialogs().size(), 2u);
  EXPECT_EQ(backend_.FileDialogs()[0].filter, "Log Files (*.log)|*.log|");
  EXPECT_EQ(backend_.FileDialogs()[0].initialDir, "/var/log");
}

}  // namespace
}  // namespace owltest
