// The application object and its main frame: the main window as InitMainWindow builds it (icon,
// menu by language, the two message bars, the service's frame), the CacheOnly command against a
// store that may and one that may not be written, and the administrator check's box.
#include "shell/http_app.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "platform/owl/frame_window.h"
#include "platform/owl/resources.h"
#include "shell/registry_key.h"
#include "shell/sdi_dec_frame.h"
#include "shell/value_reader.h"
#include "store_fixture.h"

namespace {

using shelltest::End;
using shelltest::Finish;
using shelltest::Get;
using shelltest::P;
using shelltest::Sz;

class HttpAppTest : public shelltest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    owl::AddMenuResource(shell::kEnglishMenu, {TMenuItem{MF_STRING, shell::kCmAbout, "&About...", {}}});
    owl::AddMenuResource(shell::kJapaneseMenu, {TMenuItem{MF_STRING, shell::kCmAbout, "J", {}}});
  }
  std::string Store() const { return testsupport::ReadFile(HklmPath()); }
};

TEST_F(HttpAppTest, MainWindowIsBuiltFromTheLoadedSettings) {
  struct Row {
    std::vector<std::string> words;
    const char* english;  // stored before the start, or null for the default (On here)
    std::string menuText;
  } rows[] = {
      {{}, nullptr, "&About..."},
      {{"-"}, "Off", "J"},
  };
  for (const Row& row : rows) {
    const bool service = !row.words.empty();
    SCOPED_TRACE(service ? "service" : "desktop");
    if (row.english) shelltest::Put(P("Language\\English"), nullptr, Sz(row.english));
    EXPECT_EQ(Run(row.words, {[&](shell::httpApp& app) {
                shell::SDIDecFrame* frame = app.Frame();
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(shell::ServerApp, &app);
                EXPECT_TRUE(frame->IsMainWindow());
                EXPECT_TRUE(frame->IsWindowVisible());
                EXPECT_EQ(app.nCmdShow, SW_SHOWNORMAL);
                EXPECT_EQ(frame->GetWindowText(), "marlid");
                EXPECT_TRUE(frame->TracksMenuSelection());
                EXPECT_EQ(frame->GetIconId(), 1001);
                ASSERT_EQ(frame->GetMenu().GetMenuItemCount(), 1);
                EXPECT_EQ(frame->GetMenu().Items()[0].text, row.menuText);
                EXPECT_EQ(frame->settings().KeyAccess, shell::kAdministratorAccess);
                EXPECT_FALSE(frame->HostName().empty());

                // The client is a plain window until the server window takes its place.
                ASSERT_NE(frame->GetClientWindow(), nullptr);
                EXPECT_EQ(frame->GetClientWindow()->Kind(), owl::WindowKind::Window);

                const auto& bars = frame->GetDecorations();
                ASSERT_EQ(bars.size(), 2u);
                EXPECT_EQ(bars[0].first, app.MessageBar);
                EXPECT_EQ(bars[1].first, app.LookupMessageBar);
                for (const auto& [bar, where] : bars) {
                  EXPECT_EQ(where, TDecoratedFrame::Bottom);
                  EXPECT_EQ(bar->Kind(), owl::WindowKind::MessageBar);
                  EXPECT_EQ(static_cast<TMessageBar*>(bar)->GetFontPointSize(), 10);
                }

                const DWORD style = frame->Attr.Style;
                const DWORD person = WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
                EXPECT_EQ(style & (WS_CAPTION | WS_MINIMIZEBOX), WS_CAPTION | WS_MINIMIZEBOX);
                EXPECT_EQ(style & person, service ? 0u : person);
                Finish(app, 0);
              }}),
              0);
  }
}

TEST_F(HttpAppTest, CacheOnlyFlipsTheSettingAndStoresOnOrOff) {
  const std::string cache = P("Cache");
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              shell::SDIDecFrame& frame = *app.Frame();
              ASSERT_EQ(frame.settings().CacheOnly, 0);
              // Sent as the tray menu sends it: through the frame up to the application.
              frame.SendMessage(WM_COMMAND, shell::kCmCacheOnly, 0);
              EXPECT_EQ(frame.settings().CacheOnly, 1);
              EXPECT_EQ(Get(cache, "CacheOnly"), Sz("On"));
              frame.SendMessage(WM_COMMAND, shell::kCmCacheOnly, 0);
              EXPECT_EQ(frame.settings().CacheOnly, 0);
              EXPECT_EQ(Get(cache, "CacheOnly"), Sz("Off"));

              // A key that does not open: the running setting alone changes.
              ASSERT_EQ(shell::DeleteRegKey(cache, frame.settings().KeyAccess), ERROR_SUCCESS);
              frame.SendMessage(WM_COMMAND, shell::kCmCacheOnly, 0);
              EXPECT_EQ(frame.settings().CacheOnly, 1);
              EXPECT_FALSE(shelltest::KeyExists(cache));

              // An administrator passes the check without a box.
              EXPECT_TRUE(frame.CheckAdministrator());
              End(0);
            }}),
            0);
  EXPECT_TRUE(backend_.Boxes().empty());
}

TEST_F(HttpAppTest, StoreThatMayNotBeWrittenKeepsCacheOnlyInMemoryAndRefusesOptions) {
  EXPECT_EQ(Run({}, {[](shell::httpApp&) { End(0); }}), 0);  // makes the profile
  const std::string before = Store();
  ASSERT_NE(before.find("CacheOnly"), std::string::npos);
  MakeStoreReadOnly();
  EXPECT_EQ(Run({}, {[&](shell::httpApp& app) {
              shell::SDIDecFrame& frame = *app.Frame();
              EXPECT_EQ(frame.settings().KeyAccess, shell::kReadOnlyAccess);
              app.CmCacheOnly();
              EXPECT_EQ(frame.settings().CacheOnly, 1);
              EXPECT_EQ(Store(), before);

              EXPECT_FALSE(frame.CheckAdministrator());
              ASSERT_EQ(backend_.Boxes().size(), 1u);
              const auto box = backend_.Boxes()[0];
              EXPECT_EQ(box.text, "You should be Administrator to change options.");
              EXPECT_EQ(box.caption, "Error");
              EXPECT_EQ(box.type, MB_OK);
              EXPECT_EQ(box.owner, frame.GetHandle());
              End(0);
            }}),
            0);
  EXPECT_EQ(Store(), before);
}

}  // namespace
