// The Cache page: the table of shown texts and what they read back as (every shown text reads
// back to its number; long words and huge numbers are bounded), and on a running program
// (headless) what setup shows, the store-while-running branch (no stop, no start, the
// maintenance stopped when the size limit goes to 0), the restart branch, the registry's kinds
// (the factor's percentage, the sizes as 4-byte binaries) and an unchanged Apply.
#include <gtest/gtest.h>

#include <climits>

#include "options/server/cache_page.h"
#include "options/server/cache_texts.h"
#include "page_fixture.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Choose;
using owl::headless::Click;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Put;
using shelltest::Sz;

TEST(CacheTexts, ExpiryShownAndReadBack) {
  const struct {
    const char* typed;
    DWORD minutes;
    const char* shown;
  } cases[] = {
      {"2 hr 30 min", 150, "2 hrs 30 mins"}, {"90", 90, "1 hr 30 mins"},  {"2 days", 2880, "2 days"},
      {"1 week", 10080, "1 week"},           {"3 Months", 129600, "3 months"}, {"45 min", 45, "45 mins"},
      {"1 min", 1, "1 min"},                 {"abc", 0, "0 min"},           {"", 0, "0 min"},
      {"1 hr", 60, "1 hr"},                  {"24 hrs 30 mins", 1470, "24 hrs 30 mins"},
      {"168 hrs 1 min", 10081, "168 hrs 1 min"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadExpiry(c.typed), c.minutes) << c.typed;
    EXPECT_EQ(ExpiryText(c.minutes), c.shown) << c.minutes;
    EXPECT_EQ(ReadExpiry(ExpiryText(c.minutes)), c.minutes) << c.minutes;
  }
  // A very long word and a number beyond 32 bits read without overflowing.
  EXPECT_EQ(ReadExpiry("5 " + std::string(5000, 'd') + " 7 " + std::string(5000, 'x')), 7200u);
  EXPECT_EQ(ReadExpiry("99999999999999999999 months"), static_cast<DWORD>(INT_MAX));
}

TEST(CacheTexts, SizesAndTheFactorShownAndReadBack) {
  const struct {
    const char* typed;
    DWORD bytes;
    const char* shown;
  } sizes[] = {{"512K", 524288, "512k"}, {"4M", 4194304, "4M"}, {"200k", 204800, "200k"}, {"1000", 1000, "1000"},
               {"1536000", 1536000, "1500k"}, {"1500001", 1500001, "1500001"}, {"x", 0, "0"}, {"3 m", 3145728, "3M"}};
  for (const auto& c : sizes) {
    EXPECT_EQ(ReadSize(c.typed), c.bytes) << c.typed;
    EXPECT_EQ(SizeText(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(ReadSize(SizeText(c.bytes)), c.bytes) << c.bytes;
  }
  EXPECT_EQ(ReadSize("7" + std::string(3000, 'K')), 7168u);
  EXPECT_EQ(FactorText(0.2), "0.20");
  EXPECT_EQ(FactorText(29 * 0.01), "0.29");
  EXPECT_EQ(FactorText(1.5), "1.50");
  EXPECT_EQ(FactorPercent(0.2), 20u);
  for (int percent = 0; percent <= 300; ++percent) {
    EXPECT_EQ(FactorPercent(ReadFactor(FactorText(percent * 0.01))), static_cast<DWORD>(percent)) << percent;
  }
  EXPECT_EQ(ReadFactor("abc"), 0.0);
}

class CachePageTest : public FrameworkTest {
 protected:
  // The page with its stop, start and maintenance stop written to the log.
  class RecordingCachePage : public httpOptCache {
   public:
    RecordingCachePage(TPropertySheet* sheet, Log& log) : httpOptCache(sheet, kCachePage + 1), log_(log) {}

   protected:
    void StopServer() override { log_.push_back("stop"); }
    void StartServer() override { log_.push_back("start"); }
    void StopCacheControl() override { log_.push_back("stop cache control"); }

   private:
    Log& log_;
  };

  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    Put(P("Cache"), "Cache", Sz("On"));
    Put(P("Cache"), "CacheSize", Dword(50));
    Put(P("Cache"), "CacheDefaultExpiry", Dword(90));
    Put(P("Cache"), "CacheMethod", Dword(1));
  }
  void OnPage(const std::function<void(httpOptCache&, shell::Settings&)>& script) {
    OnSheetPage<httpOptCache>([this](TPropertySheet* sheet) { return new RecordingCachePage(sheet, log_); }, script);
  }
};

TEST_F(CachePageTest, SetupShowsTheTexts) {
  OnPage([&](httpOptCache& page, shell::Settings&) {
    EXPECT_EQ(page.GetDlgItemText(kCacheSize), "50");
    EXPECT_EQ(page.GetDlgItemText(kCacheTimer), "5");
    EXPECT_EQ(page.GetDlgItemText(kCacheFactor), "0.20");
    EXPECT_EQ(page.GetDlgItemText(kCacheExpiry), "1 hr 30 mins");
    EXPECT_EQ(page.GetDlgItemText(kCacheMinSize), "200k");
    EXPECT_EQ(page.GetDlgItemText(kCacheMaxSize), "4M");
    auto& scheme = dynamic_cast<TComboBox&>(*page.GetDlgItem(kCacheScheme));
    EXPECT_EQ(scheme.GetCount(), 2);
    EXPECT_EQ(scheme.GetString(scheme.GetSelIndex()), kSchemeNested);
  });
  EXPECT_EQ(BoxTexts().size(), 0u);
  EXPECT_EQ(log_, (Log{}));
}

TEST_F(CachePageTest, TheSizeLimitAloneIsStoredWhileRunning) {
  OnPage([&](httpOptCache& page, shell::Settings& s) {
    Type(page, kCacheMinSize, "512K");
    Type(page, kCacheExpiry, "2 hr 30 min");
    Type(page, kCacheFactor, "0.35");
    Type(page, kCacheSize, "0");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.CacheMinSize, 524288u);
    EXPECT_EQ(s.CacheDefaultExpiry, 150u);
    EXPECT_EQ(s.CacheSize, 0u);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing Cache Options");
  EXPECT_EQ(log_, (Log{"stop cache control"}));
  EXPECT_EQ(Get(P("Cache"), "CacheMinSize"), (shelltest::Stored{REG_BINARY, std::string("\x00\x00\x08\x00", 4)}));
  EXPECT_EQ(Get(P("Cache"), "CacheMaxSize"), (shelltest::Stored{REG_BINARY, std::string("\x00\x00\x40\x00", 4)}));
  EXPECT_EQ(Get(P("Cache"), "CacheDefaultExpiry"), Dword(150));
  EXPECT_EQ(Get(P("Cache"), "CacheLastModifiedFactor"), Dword(35));
  EXPECT_EQ(Get(P("Cache"), "Cache"), Sz("On"));

  // What was stored shows again as typed, and an Apply without a change asks nothing.
  log_.clear();
  const std::size_t boxes = backend_.Boxes().size();
  const std::string before = StoreBytes();
  OnPage([&](httpOptCache& page, shell::Settings&) {
    EXPECT_EQ(page.GetDlgItemText(kCacheMinSize), "512k");
    EXPECT_EQ(page.GetDlgItemText(kCacheExpiry), "2 hrs 30 mins");
    EXPECT_EQ(page.GetDlgItemText(kCacheFactor), "0.35");
  });
  EXPECT_EQ(backend_.Boxes().size(), boxes);
  EXPECT_EQ(log_, (Log{}));
  EXPECT_TRUE(StoreBytes() == before);
}

TEST_F(CachePageTest, ASwitchOrTheSchemeRestartsTheServer) {
  OnPage([&](httpOptCache& page, shell::Settings& s) {
    Click(page, kCacheOn);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.Cache, 0);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing Cache Options and Restart");
  EXPECT_EQ(log_, (Log{"stop", "stop cache control", "start"}));
  EXPECT_EQ(Get(P("Cache"), "Cache"), Sz("Off"));

  // The scheme by its text in the sorted list; no limit was in force, so no maintenance stop.
  log_.clear();
  OnPage([&](httpOptCache& page, shell::Settings& s) {
    auto& scheme = dynamic_cast<TComboBox&>(*page.GetDlgItem(kCacheScheme));
    Choose(page, kCacheScheme, scheme.FindStringExact(kSchemeFlat));
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    EXPECT_EQ(s.CacheMethod, 1u);
    backend_.AnswerBox(IDOK);
  });
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("Cache"), "CacheMethod"), Dword(0));
}

}  // namespace
}  // namespace optionstest
