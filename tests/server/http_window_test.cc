// The server window in the main frame, on the headless backend: the set-up and first paint that
// start the server, the status text in caption, tray tip and load icon (also from several
// threads), hiding to the tray and coming back, the tray menu and the hot key, Exit and the
// stop on destruction, the tray host's restart, the status lines and the start-up failure box.
#include "server/http_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/global_hot_key.h"
#include "platform/win32/text_cp932.h"
#include "shell/frame_menus.h"
#include "window_fixture.h"

namespace servertest {
namespace {

using owl::headless::TrayRecord;

constexpr char kReady[] = "Ready, marlid - WAITING for CONNECTION";
constexpr char kClosed[] = "CLOSED, MARLID - CLOSED";
constexpr char kStarting[] = "Starting, MARLID - starting service";

// A menu item as the tests compare it.
struct Shown {
  UINT flags;
  UINT id;
  std::string text;
  bool operator==(const Shown&) const = default;
};
std::vector<Shown> Flat(const std::vector<TMenuItem>& items) {
  std::vector<Shown> shown;
  for (const TMenuItem& item : items) shown.push_back({item.flags, item.id, item.text});
  return shown;
}
void PrintTo(const Shown& s, std::ostream* os) { *os << "{" << s.flags << ", " << s.id << ", " << s.text << "}"; }

std::vector<Shown> TrayItems(bool cache, bool cacheOnly, bool service) {
  std::vector<Shown> items{{MF_STRING, 2009, "&About..."},
                           {MF_SEPARATOR, 0, ""},
                           {MF_STRING, 3103, "Options &General..."},
                           {MF_STRING, 55531, "Options &Proxy/Cache..."}};
  if (cache) {
    items.push_back({MF_SEPARATOR, 0, ""});
    items.push_back({cacheOnly ? MF_CHECKED : MF_STRING, 24331, "&CacheOnly"});
  }
  items.insert(items.end(), {{MF_SEPARATOR, 0, ""},
                             {MF_STRING, 24332, "&Open Log..."},
                             {MF_SEPARATOR, 0, ""},
                             {service ? MF_GRAYED : MF_STRING, 24310, "E&xit"}});
  return items;
}

class HttpWindowTest : public ServerWindowTest {};

TEST_F(HttpWindowTest, SetupShowsTheStartingTextAndTheFirstPaintStartsTheServer) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "service" : "desktop");
    const std::size_t captionsBefore = Captions().size();
    int runningBeforePaint = -1;
    auto before = [&](Pass& p) {
      runningBeforePaint = p.window.Running;
      EXPECT_EQ(p.window.FirstPaintDone, 0);
    };
    auto started = [&](Pass& p) {
      EXPECT_EQ(p.window.Running, 1);
      EXPECT_EQ(p.window.FirstPaintDone, 1);
      EXPECT_EQ(p.window.Frame, &p.frame);
      EXPECT_EQ(p.window.App, &p.app);
      EXPECT_EQ(p.frame.Attr.W, 440);
      EXPECT_EQ(p.frame.Attr.H, 170);
      EXPECT_EQ(p.window.TaskbarCreatedMsg, RegisterWindowMessage("TaskbarCreated"));
      // The start added the tray icon, so the first paint hid the frame rather than minimising it.
      EXPECT_EQ(p.app.TrayIconAdded, 1);
      EXPECT_FALSE(p.frame.IsWindowVisible());
      ASSERT_EQ(owl::TrayIcons().size(), 1u);
      const owl::TrayIconState icon = owl::TrayIcons()[0];
      EXPECT_EQ(icon.owner, p.window.GetHandle());
      EXPECT_EQ(icon.id, 1001u);
      EXPECT_EQ(icon.callbackMessage, WM_USER + 7);
      EXPECT_EQ(icon.tip, kReady);  // the ready text reached the tip
      EXPECT_EQ(icon.iconId, 1001);
    };
    EXPECT_EQ(RunSteps(service ? std::vector<std::string>{"-"} : std::vector<std::string>{}, {started}, before), 0);
    EXPECT_EQ(runningBeforePaint, service ? 1 : 0);  // the service starts in the set-up
    std::vector<std::string> captions = Captions();
    captions.erase(captions.begin(), captions.begin() + static_cast<long>(captionsBefore));
    // The process's end destroys the window, which stops the running server.
    EXPECT_EQ(captions, (std::vector<std::string>{"marlid", kStarting, kReady, kClosed}));
  }
}

TEST_F(HttpWindowTest, StatusTextSetsTheCaptionAndTheTrayTipAndIconOfItsSlot) {
  RunSteps({}, {[&](Pass& p) {
    const struct {
      int slot;
      std::vector<int> icons;
    } rows[] = {{7, {1010, 1013}}, {-1, {1001}},        {0, {1010, 1011}},  {1, {1010, 1011}},
                {2, {1010, 1012}}, {4, {1010, 1012}},   {5, {1010, 1013}},  {18, {1010, 1013}},
                {19, {1010, 1014}}, {49, {1010, 1014}}, {-2, {1001}}};
    for (const auto& row : rows) {
      const std::string text = "text of slot " + std::to_string(row.slot);
      SCOPED_TRACE(text);
      const std::size_t from = backend_.TrayLog().size();
      p.frame.SetStatus(text, row.slot);
      std::vector<int> icons;
      for (const TrayRecord& change : TraySince(from)) {
        EXPECT_EQ(change.op, NIM_MODIFY);
        EXPECT_EQ(change.tip, text);
        icons.push_back(change.iconId);
      }
      EXPECT_EQ(icons, row.icons);
      EXPECT_EQ(p.frame.GetWindowText(), text);
    }

    // Without the indicator only the caption changes.
    p.frame.settings().NotifyIconIndicator = 0;
    const std::size_t from = backend_.TrayLog().size();
    p.frame.SetStatus("caption only", 3);
    EXPECT_TRUE(TraySince(from).empty());
    EXPECT_EQ(p.frame.GetWindowText(), "caption only");
    EXPECT_EQ(owl::TrayIcons()[0].tip, "text of slot -2");
    EXPECT_EQ(owl::TrayIcons()[0].iconId, 1001);
    p.frame.settings().NotifyIconIndicator = 1;

    // A long text: the caption whole, the tip its first 127 characters.
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
    p.frame.SetStatus(text, -1);
    EXPECT_EQ(p.frame.GetWindowText(), text);
    EXPECT_EQ(owl::TrayIcons()[0].tip, text.substr(0, 127));

    // The cut never splits a double-byte character of the code page.
    owl::SetAnsiCodec({nullptr, nullptr, [](unsigned char c) { return cp932::IsLeadByte(c); }});
    const std::string japanese = std::string(126, 'a') + "\x82\xa0" + "b";
    p.frame.SetStatus(japanese, -1);
    owl::SetAnsiCodec({});
    EXPECT_EQ(owl::TrayIcons()[0].tip, std::string(126, 'a'));
    EXPECT_EQ(p.frame.GetWindowText(), japanese);
  }});
}

// Texts from other threads reach the UI thread in the order of the calls; a call that a later
// one overtook before the UI thread got to it is not shown, and the last call is.
TEST_F(HttpWindowTest, StatusTextsFromFourThreadsKeepTheirOrderAndTheLastCallWins) {
  RunSteps({}, {[&](Pass& p) {
    const std::size_t from = Captions().size();
    const int slots[4] = {0, 3, 12, 30};
    std::mutex order;
    std::string lastCall;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 100; ++i) {
          std::lock_guard<std::mutex> lock(order);
          lastCall = "t" + std::to_string(t) + " " + std::to_string(i);
          p.frame.SetStatus(lastCall, slots[t]);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    backend_.RunPendingWork();

    std::vector<std::string> captions = Captions();
    captions.erase(captions.begin(), captions.begin() + static_cast<long>(from));
    ASSERT_FALSE(captions.empty());
    int next[4] = {};
    for (const std::string& caption : captions) {
      const int t = caption[1] - '0';
      const int i = std::stoi(caption.substr(3));
      EXPECT_GE(i, next[t]) << caption;
      next[t] = i + 1;
    }
    // The last call, whole: caption, tip and icon agree.
    EXPECT_EQ(captions.back(), lastCall);
    EXPECT_EQ(p.frame.GetWindowText(), lastCall);
    ASSERT_EQ(owl::TrayIcons().size(), 1u);
    EXPECT_EQ(owl::TrayIcons()[0].tip, lastCall);
    EXPECT_EQ(owl::TrayIcons()[0].iconId, shell::StatusIcon(slots[lastCall[1] - '0']));
  }});
}

// A burst from another thread while the UI thread is busy is shown once, as its last call, with
// the activity icon's flash before the slot's icon; a text set on the UI thread itself later
// wins over a call still waiting.
TEST_F(HttpWindowTest, ABurstOfStatusTextsIsShownOnceAsItsLastCall) {
  RunSteps({}, {[&](Pass& p) {
    const std::size_t captionsFrom = Captions().size();
    const std::size_t trayFrom = backend_.TrayLog().size();
    std::thread burst([&] {
      for (int i = 0; i < 50; ++i) p.frame.SetStatus("busy " + std::to_string(i), 7);
    });
    burst.join();
    backend_.RunPendingWork();
    std::vector<std::string> captions = Captions();
    captions.erase(captions.begin(), captions.begin() + static_cast<long>(captionsFrom));
    EXPECT_EQ(captions, std::vector<std::string>{"busy 49"});
    std::vector<int> icons;
    for (const TrayRecord& change : TraySince(trayFrom)) {
      if (change.op == NIM_MODIFY) icons.push_back(change.iconId);
    }
    EXPECT_EQ(icons, (std::vector<int>{1010, 1013}));

    std::thread late([&] { p.frame.SetStatus("from a connection", 2); });
    late.join();
    p.frame.SetStatus("from the UI thread", -2);
    backend_.RunPendingWork();
    EXPECT_EQ(p.frame.GetWindowText(), "from the UI thread");
    EXPECT_EQ(owl::TrayIcons()[0].iconId, 1001);

    // The idle text that a kept-alive connection reports after each request: shown once, and
    // again only when the tray icon was added anew (it then shows its own tip).
    auto idleFromAThread = [&] {
      const std::size_t from = backend_.TrayLog().size();
      std::thread([&] { p.frame.SetStatus("idle", -1); }).join();
      backend_.RunPendingWork();
      p.frame.EvTimer(shell::SDIDecFrame::kStatusPaceTimer);
      return TraySince(from).size();
    };
    EXPECT_EQ(idleFromAThread(), 1u);
    EXPECT_EQ(idleFromAThread(), 0u) << "the idle text is shown already";
    ASSERT_TRUE(p.window.RemoveTrayIcon());
    ASSERT_TRUE(p.window.AddTrayIcon());
    EXPECT_EQ(idleFromAThread(), 1u);
    EXPECT_EQ(owl::TrayIcons()[0].tip, "idle");
  }});
}

// After a showing, the texts of other threads wait for the pace timer's tick instead of waking
// the UI thread each; the tick shows the last of them, and a tick with nothing waiting ends the
// pace, so that the next text is posted at once again.
TEST_F(HttpWindowTest, TextsAfterAShowingWaitForThePaceTickWhichShowsTheLast) {
  RunSteps({}, {[&](Pass& p) {
    auto fromAThread = [&](const std::string& text, int slot) {
      std::thread([&] { p.frame.SetStatus(text, slot); }).join();
      backend_.RunPendingWork();
    };
    auto tick = [&] { p.frame.EvTimer(shell::SDIDecFrame::kStatusPaceTimer); };
    tick();  // no pace yet: nothing to show, nothing armed
    fromAThread("first", 3);
    EXPECT_EQ(p.frame.GetWindowText(), "first");
    fromAThread("second", 4);
    fromAThread("third", 5);
    EXPECT_EQ(p.frame.GetWindowText(), "first") << "within the pace period";
    const std::size_t trayFrom = backend_.TrayLog().size();
    tick();
    EXPECT_EQ(p.frame.GetWindowText(), "third");
    std::vector<int> icons;
    for (const TrayRecord& change : TraySince(trayFrom)) {
      if (change.op == NIM_MODIFY) icons.push_back(change.iconId);
    }
    EXPECT_EQ(icons, (std::vector<int>{1010, 1013}));
    // A text set on the UI thread shows at once and drops the one still waiting, so the next
    // tick finds nothing: the pace has ended, and the next text needs no tick.
    fromAThread("fourth", 6);
    p.frame.SetStatus("on the UI thread", -2);
    tick();
    EXPECT_EQ(p.frame.GetWindowText(), "on the UI thread");
    fromAThread("fifth", 7);
    EXPECT_EQ(p.frame.GetWindowText(), "fifth");
  }});
}

TEST_F(HttpWindowTest, MinimisingHidesTheFrameAndALeftClickOnTheTrayIconShowsIt) {
  RunSteps({}, {[&](Pass& p) {
    ASSERT_FALSE(p.frame.IsWindowVisible());
    ASSERT_TRUE(backend_.ClickTray(WM_LBUTTONDOWN));
    backend_.RunPendingWork();
    EXPECT_TRUE(p.frame.IsWindowVisible());
    EXPECT_FALSE(p.frame.IsIconic());

    EXPECT_TRUE(p.frame.UserSysCommand(SC_MINIMIZE));
    EXPECT_FALSE(p.frame.IsWindowVisible());
    EXPECT_FALSE(p.frame.IsIconic());  // no taskbar button

    // Without the tray icon configured the frame minimises as any other window.
    p.frame.ShowWindow(SW_SHOWNORMAL);
    p.frame.settings().NotifyIcon = 0;
    p.frame.UserSysCommand(SC_MINIMIZE);
    EXPECT_TRUE(p.frame.IsWindowVisible());
    EXPECT_TRUE(p.frame.IsIconic());

    // A tray icon the desktop did not take cannot bring the frame back: it minimises instead.
    p.frame.ShowWindow(SW_SHOWNORMAL);
    p.frame.settings().NotifyIcon = 1;
    p.app.TrayIconAdded = 0;
    p.frame.ShowWindow(SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(p.frame.IsIconic());
    p.app.TrayIconAdded = 1;
    EXPECT_TRUE(backend_.Menus().empty());
  }});
}

TEST_F(HttpWindowTest, InServiceModeTheTrayIconOpensTheMenuWithExitGrayed) {
  RunSteps({"-"}, {[&](Pass& p) {
    ASSERT_EQ(p.frame.settings().Cache, 0);
    backend_.SetCursorPos(TPoint(300, 200));
    backend_.AnswerMenu(CM_EXIT);  // grayed: never taken
    ASSERT_TRUE(backend_.ClickTray(WM_LBUTTONDOWN));
    backend_.RunPendingWork();
    ASSERT_EQ(backend_.Menus().size(), 1u);
    const owl::headless::MenuRecord menu = backend_.Menus()[0];
    EXPECT_EQ(Flat(menu.items), TrayItems(false, false, true));
    EXPECT_EQ(menu.point, TPoint(300, 200));
    EXPECT_EQ(menu.owner, p.window.GetHandle());
    EXPECT_EQ(menu.flags, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON);
    EXPECT_EQ(p.window.Running, 1);

    // A close in service mode leaves the server running and shows the frame.
    EXPECT_TRUE(p.window.CanClose());
    EXPECT_EQ(p.window.Running, 1);
    EXPECT_TRUE(p.frame.IsWindowVisible());
    EXPECT_EQ(p.app.TrayIconAdded, 0);
    p.app.TrayIconAdded = 1;  // the icon is still there
  }});
}

TEST_F(HttpWindowTest, TrayMenuFollowsTheLanguageAndTheCacheSettings) {
  for (bool service : {false, true}) {
    for (bool cacheOnly : {false, true}) {
      EXPECT_EQ(Flat(shell::TrayMenu(true, true, cacheOnly, service).Items()), TrayItems(true, cacheOnly, service));
    }
  }
  auto ansi = [](const char* utf8) { return cp932::AnsiFromUtf8(utf8); };
  const std::vector<Shown> japanese{{MF_STRING, 2009, ansi("ﾊﾞｰｼﾞｮﾝ情報(&A)...")},
                                    {MF_SEPARATOR, 0, ""},
                                    {MF_STRING, 3103, ansi("ｵﾌﾟｼｮﾝ 一般(&G)...")},
                                    {MF_STRING, 55531, ansi("ｵﾌﾟｼｮﾝ ﾌﾟﾛｸｼ/ｷｬｯｼｭ(&P)...")},
                                    {MF_SEPARATOR, 0, ""},
                                    {MF_CHECKED, 24331, ansi("ｷｬｯｼｭのみ(&C)")},
                                    {MF_SEPARATOR, 0, ""},
                                    {MF_STRING, 24332, ansi("ﾛｸﾞを開く(&O)...")},
                                    {MF_SEPARATOR, 0, ""},
                                    {MF_STRING, 24310, ansi("終了(&X)")}};
  EXPECT_EQ(Flat(shell::TrayMenu(false, true, true, false).Items()), japanese);
}

TEST_F(HttpWindowTest, FrameMenuBarsHoldTheFileOptionsAndHelpMenus) {
  RunSteps({}, {[&](Pass& p) {
    auto ansi = [](const char* utf8) { return cp932::AnsiFromUtf8(utf8); };
    struct Bar {
      std::vector<Shown> popups;
      std::vector<std::vector<Shown>> items;
    };
    auto bar = [](const std::vector<TMenuItem>& menu) {
      Bar b;
      for (const TMenuItem& popup : menu) {
        b.popups.push_back({popup.flags, popup.id, popup.text});
        b.items.push_back(Flat(popup.popup));
      }
      return b;
    };
    const Bar english = bar(p.frame.GetMenu().Items());  // English is on: menu 100
    EXPECT_EQ(english.popups, (std::vector<Shown>{{MF_POPUP, 0, "&File"}, {MF_POPUP, 0, "&Options"},
                                                  {MF_POPUP, 0, "&Help"}}));
    ASSERT_EQ(english.items.size(), 3u);
    EXPECT_EQ(english.items[0], (std::vector<Shown>{{MF_SEPARATOR, 0, ""},
                                                    {MF_STRING, 24332, "&Open Log..."},
                                                    {MF_SEPARATOR, 0, ""},
                                                    {MF_GRAYED, 24333, "&Save"},
                                                    {MF_GRAYED, 24334, "Save &As..."},
                                                    {MF_SEPARATOR, 0, ""},
                                                    {MF_STRING, 24310, "E&xit\tAlt+F4"}}));
    EXPECT_EQ(english.items[1], (std::vector<Shown>{{MF_STRING, 3103, "&General..."},
                                                    {MF_STRING, 55531, "&Proxy/Cache..."}}));
    EXPECT_EQ(english.items[2], (std::vector<Shown>{{MF_STRING, 2009, "&About..."}}));

    const Bar japanese = bar(*owl::FindMenuResource(shell::kJapaneseMenu));
    EXPECT_EQ(japanese.popups, (std::vector<Shown>{{MF_POPUP, 0, ansi("ﾌｧｲﾙ(&F)")},
                                                   {MF_POPUP, 0, ansi("ｵﾌﾟｼｮﾝ(&O)")},
                                                   {MF_POPUP, 0, ansi("ﾍﾙﾌﾟ(&H)")}}));
    ASSERT_EQ(japanese.items.size(), 3u);
    EXPECT_EQ(japanese.items[0], (std::vector<Shown>{{MF_SEPARATOR, 0, ""},
                                                     {MF_STRING, 24332, ansi("ﾛｸﾞを開く(&O)...")},
                                                     {MF_SEPARATOR, 0, ""},
                                                     {MF_GRAYED, 24333, ansi("保存(&S)...")},
                                                     {MF_GRAYED, 24334, ansi("名前を付けて保存(&A)...")},
                                                     {MF_SEPARATOR, 0, ""},
                                                     {MF_STRING, 24310, ansi("終了(&X)\tAlt+F4")}}));
    EXPECT_EQ(japanese.items[1], (std::vector<Shown>{{MF_STRING, 3103, ansi("一般(&G)...")},
                                                     {MF_STRING, 55531, ansi("ﾌﾟﾛｸｼ/ｷｬｯｼｭ(&P)...")}}));
    EXPECT_EQ(japanese.items[2], (std::vector<Shown>{{MF_STRING, 2009, ansi("ﾊﾞｰｼﾞｮﾝ情報(&A)..")}}));
  }});
}

TEST_F(HttpWindowTest, TheHotKeyAndARightClickOpenTheTrayMenuWhoseCommandsReachTheApplication) {
  RunSteps({}, {[&](Pass& p) {
    p.frame.settings().Cache = 1;
    backend_.SetCursorPos(TPoint(40, 30));
    backend_.AnswerMenu(shell::kCmCacheOnly);
    p.window.SendMessage(WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'H'));
    backend_.RunPendingWork();
    EXPECT_EQ(p.frame.settings().CacheOnly, 1);  // the application's command ran

    p.window.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
    const auto menus = backend_.Menus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].point, TPoint(40, 30));
    EXPECT_EQ(menus[1].point, TPoint(5, 6));
    EXPECT_EQ(Flat(menus[1].items), TrayItems(true, true, false));
  }});
}

TEST_F(HttpWindowTest, ExitFromTheTrayMenuStopsTheServerAndEndsTheProcess) {
  const std::size_t trayFrom = backend_.TrayLog().size();
  EXPECT_EQ(RunSteps({}, {[&](Pass&) {
                       backend_.AnswerMenu(CM_EXIT);
                       ASSERT_TRUE(backend_.ClickTray(WM_RBUTTONDOWN));
                     }},
                     nullptr, true),
            0);
  EXPECT_EQ(passesRun_, 1u);
  const std::vector<std::string> captions = Captions();
  EXPECT_EQ(std::count(captions.begin(), captions.end(), kClosed), 1);
  EXPECT_EQ(captions.back(), kClosed);
  int deletes = 0;
  for (const TrayRecord& record : TraySince(trayFrom)) deletes += record.op == NIM_DELETE;
  EXPECT_EQ(deletes, 1);
}

TEST_F(HttpWindowTest, DestroyingTheWindowStopsARunningServerExceptInServiceMode) {
  // The service's pass ends without the stop of the desktop's close, but its window does not
  // outlive the server it runs; the next pass, ended for good, stops too.
  EXPECT_EQ(Run({"-"}, {[](shell::httpApp&) { shelltest::End(0); },
                        [](shell::httpApp& app) { shelltest::Finish(app, 0); }}),
            0);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"marlid", kStarting, kReady, kClosed, "marlid", kStarting,
                                                  kReady, kClosed}));
}

TEST_F(HttpWindowTest, TaskbarCreatedShowsTheBoxAndAddsTheIconAgain) {
  RunSteps({}, {[&](Pass& p) {
                  const std::size_t from = backend_.TrayLog().size();
                  backend_.RestartTrayHost();
                  backend_.RunPendingWork();
                  const auto boxes = backend_.Boxes();
                  ASSERT_EQ(boxes.size(), 1u);
                  EXPECT_EQ(boxes[0].text, "TaskbarRestart");
                  EXPECT_EQ(boxes[0].caption, "DefWindowProc");
                  EXPECT_EQ(boxes[0].type, MB_OK);
                  EXPECT_EQ(boxes[0].owner, p.window.GetHandle());
                  // One add is taken; the second is refused while the icon exists.
                  const auto tray = TraySince(from);
                  ASSERT_EQ(tray.size(), 1u);
                  EXPECT_EQ(tray[0].op, NIM_ADD);
                  EXPECT_TRUE(tray[0].accepted);
                  EXPECT_EQ(tray[0].iconId, 1001);
                  EXPECT_EQ(tray[0].tip, "Vondrel");
                  EXPECT_EQ(owl::TrayIcons().size(), 1u);
                  EXPECT_EQ(p.app.TrayIconAdded, 1);
                },
                [&](Pass& p) {
                  // Without the tray icon configured there is only the box.
                  p.frame.settings().NotifyIcon = 0;
                  backend_.RestartTrayHost();
                  backend_.RunPendingWork();
                  EXPECT_EQ(backend_.Boxes().size(), 2u);
                  EXPECT_TRUE(owl::TrayIcons().empty());
                }});
}

TEST_F(HttpWindowTest, WithoutATrayHostTheFrameMinimisesAndThePaintsStopAskingForTheIcon) {
  auto refusedAdds = [this] {
    int adds = 0;
    for (const TrayRecord& record : backend_.TrayLog()) adds += record.op == NIM_ADD && !record.accepted;
    return adds;
  };
  RunSteps({},
           {[&](Pass& p) {
              EXPECT_EQ(p.app.TrayIconAdded, 0);
              EXPECT_EQ(refusedAdds(), 1);  // the start's attempt
              // Hidden, nothing could bring it back: it sits minimised instead.
              EXPECT_TRUE(p.frame.IsWindowVisible());
              EXPECT_TRUE(p.frame.IsIconic());
              p.frame.ShowWindow(SW_SHOWNORMAL);
            },
            [&](Pass& p) {
              EXPECT_EQ(refusedAdds(), 1 + 11);  // the paint's series
              p.window.Invalidate();
            },
            [&](Pass& p) {
              EXPECT_EQ(refusedAdds(), 12);  // a later paint does not wait for the tray again
              backend_.SetTrayAvailable(true);
              backend_.RestartTrayHost();  // a tray host starts
              backend_.RunPendingWork();
              EXPECT_EQ(p.app.TrayIconAdded, 1);
              EXPECT_EQ(owl::TrayIcons().size(), 1u);
            }},
           [&](Pass&) { backend_.SetTrayAvailable(false); });
}

TEST_F(HttpWindowTest, StatusLinesAreCutAtLineFeedsAndToTheirLengthAndPaintedFromTheTop) {
  const std::string wide(100, 'w');
  RunSteps({}, {[&](Pass& p) {
                  p.frame.ShowWindow(SW_SHOWNORMAL);
                  p.window.ResetStatusLines();
                  p.window.AddStatusLines("first\r\nsecond\r\n");
                  p.window.AddStatusLines("third\r\nno line feed yet");
                  p.window.AddStatusLines("");
                  p.window.AddStatusLines("one line");
                  p.window.AddStatusLines((wide + "\n\n").c_str());
                },
                [&](Pass& p) {
                  EXPECT_EQ(backend_.LastPaint(&p.window),
                            (std::vector<std::string>{"first", "second", "third", "one line", wide.substr(0, 79), ""}));
                  // From another thread, and never more than 50 lines.
                  std::thread([&] {
                    for (int i = 0; i < 60; ++i) p.window.AddStatusLines(("line " + std::to_string(i)).c_str());
                  }).join();
                },
                [&](Pass& p) {
                  const auto painted = backend_.LastPaint(&p.window);
                  ASSERT_EQ(painted.size(), 50u);
                  EXPECT_EQ(painted[6], "line 0");
                  EXPECT_EQ(painted.back(), "line 43");
                }});
}

TEST_F(HttpWindowTest, WinsockErrorGivesAStatusLineAnErrorLogLineABeepAndTheBox) {
  const std::string errors = Path("errors.log");
  RunSteps({}, {[&](Pass& p) {
                  shell::Settings& s = p.frame.settings();
                  s.ErrorLog = 1;
                  s.LogPathErrors = errors;
                  p.frame.ShowWindow(SW_SHOWNORMAL);
                  p.window.ResetStatusLines();
                  WSASetLastError(10048);
                  p.window.WinsockError("Could not bind server socket.");
                  const auto boxes = backend_.Boxes();
                  ASSERT_EQ(boxes.size(), 1u);
                  EXPECT_EQ(boxes[0].text, "Winsock error 10048: Could not bind server socket.");
                  EXPECT_EQ(boxes[0].caption, "marlid");
                  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
                  EXPECT_EQ(backend_.Beeps(), 1);
                  const std::string log = testsupport::ReadFile(errors);
                  EXPECT_TRUE(log.ends_with(" Could not bind server socket.\r\n")) << log;
                  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
                },
                [&](Pass& p) {
                  EXPECT_EQ(backend_.LastPaint(&p.window), (std::vector<std::string>{"Could not bind server socket."}));
                }});
}

TEST_F(HttpWindowTest, ReadyTextFollowsTheLanguageAndNamesAProfileOtherThanDefault) {
  RunSteps({}, {[&](Pass& p) {
    EXPECT_EQ(p.window.ReadyStatusText(), kReady);
    p.frame.settings().English = 0;
    EXPECT_EQ(p.window.ReadyStatusText(), cp932::AnsiFromUtf8("待機中, marlid - 接続要求待ち"));
    p.app.ProfileName = "second";
    EXPECT_EQ(p.window.ReadyStatusText(), cp932::AnsiFromUtf8("待機中, marlid(second) - 接続要求待ち"));
    p.app.ProfileName = "default";
    p.frame.settings().English = 1;
  }});
}

}  // namespace
}  // namespace servertest
