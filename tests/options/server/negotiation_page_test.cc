// The Content Negotiation page on a running program (headless): the panes' rows and the path
// flags' cells, the one-default rule (Add with "Set default", a click on a box, the default's own
// box and its disabled switch in the dialog, Delete leaving no default), the question that
// applies first while everything is stored, every accepted change between a stop and a start,
// and the registry layout (Paths emptied, marked names in Exts, an empty extension list).
#include <gtest/gtest.h>

#include "options/server/negotiation_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "shell/http_app.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace optionstest {
namespace {

using namespace options_server;
using owl::headless::Click;
using owl::headless::ClickRow;
using owl::headless::Type;
using shelltest::Dword;
using shelltest::Get;
using shelltest::P;
using shelltest::Sz;

class NegotiationPageTest : public FrameworkTest {
 protected:
  class RecordingPage : public httpNegotiation {
   public:
    RecordingPage(TPropertySheet* sheet, Log& log) : httpNegotiation(sheet, kNegotiationPage + 1), log_(log) {}

   protected:
    void StopServer() override { log_.push_back("stop"); }
    void StartServer() override { log_.push_back("start"); }

   private:
    Log& log_;
  };

  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
  }
  void OnPage(const std::function<void(httpNegotiation&, shell::Settings&)>& script) {
    OnSheetPage<httpNegotiation>([this](TPropertySheet* sheet) { return new RecordingPage(sheet, log_); }, script);
  }
  static std::string Rows(const TWindow& page, int pane) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(pane));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      rows += list.GetItemText(r, 0);
      for (int c = 1; c < list.GetColumnCount(); ++c) rows += "|" + list.GetItemText(r, c);
      rows += STATEIMAGEMASKTOINDEX(list.GetItemState(r, LVIS_STATEIMAGEMASK)) == 2 ? "+;" : "-;";
    }
    return rows;
  }
  void AnswerToken(const std::string& token, const std::string& extensions, bool makeDefault) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kTokenText, token);
      Type(dialog, kTokenExtensions, extensions);
      if (makeDefault) Click(dialog, kTokenDefault);
      Click(dialog, IDOK);
    });
  }
};

TEST_F(NegotiationPageTest, SetupShowsThePanesAndTheDefaultMarks) {
  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);  // the loader completes the store first
  const std::string before = StoreBytes();
  OnPage([&](httpNegotiation& page, shell::Settings&) {
    EXPECT_EQ(Rows(page, kPathPane), "/|v|v|v| +;");
    EXPECT_EQ(Rows(page, kLanguagePane), "ja|ja+;en|en-;");
    EXPECT_EQ(Rows(page, kEncodingPane), "(identity)|+;gzip|gz-;");
    EXPECT_EQ(Rows(page, kTypePane), "text/html|html, htm+;image/gif|gif-;text/plain|txt, text-;image/jpeg|jpg, jpeg-;");
    auto& paths = dynamic_cast<TListWindow&>(*page.GetDlgItem(kPathPane));
    EXPECT_EQ(paths.GetColumn(4).Text, "RFC");
    EXPECT_EQ(paths.GetImageList(TListWindow::State)->GetIconId(0), 2001);
    auto& types = dynamic_cast<TListWindow&>(*page.GetDlgItem(kTypePane));
    EXPECT_EQ(types.GetImageList(TListWindow::State)->GetIconId(1), 2006);
    // The default's own box changes nothing, and its dialog does not let it stop being one.
    ClickRow(page, kLanguagePane, 0, 5);
    EXPECT_EQ(Rows(page, kLanguagePane), "ja|ja+;en|en-;");
    backend_.ScriptModal([](TWindow& dialog) {
      EXPECT_EQ(dialog.GetDlgItemText(kTokenLabel), "Language");
      EXPECT_EQ(dialog.GetDlgItemText(kTokenText), "ja");
      EXPECT_FALSE(dialog.GetDlgItem(kTokenDefault)->IsWindowEnabled());
      Click(dialog, IDCANCEL);
    });
    Click(page, kLanguageEdit);
  });
  EXPECT_EQ(log_, (Log{}));
  EXPECT_EQ(BoxTexts().size(), 0u);
  EXPECT_TRUE(StoreBytes() == before);  // an unchanged Apply writes nothing
}

TEST_F(NegotiationPageTest, ANewDefaultMovesTheMarkAndEveryChangeRestarts) {
  OnPage([&](httpNegotiation& page, shell::Settings& s) {
    AnswerToken("image/png", "png", true);
    Click(page, kTypeAdd);
    EXPECT_EQ(Rows(page, kTypePane).substr(0, 40), "text/html|html, htm-;image/png|png+;imag");
    // A click on "en"'s box makes it the default language.
    ClickRow(page, kLanguagePane, 1, 5);
    EXPECT_EQ(Rows(page, kLanguagePane), "ja|ja-;en|en+;");
    // A new encoding with no extensions; the only path deleted.
    AnswerToken("br", "", false);
    Click(page, kEncodingAdd);
    ClickRow(page, kPathPane, 0);
    Click(page, kPathDelete);
    EXPECT_EQ(Rows(page, kPathPane), "");
    // The switch's question is the one asked; everything is stored.
    Click(page, kNegotiationUseBox);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.NegotiationUse, 1);
    EXPECT_EQ(s.NegotiationPathCount, 0u);
    EXPECT_EQ(s.TypeNames[3], "*image/png");  // below the top row: before it in the array
    EXPECT_EQ(s.TypeNames[0], " image/jpeg");
  });
  EXPECT_EQ(BoxTexts().back(), "Set Content Negotation On, and restart server...");
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(Get(P("ContentNegotiation"), "Use"), Sz("On"));
  EXPECT_EQ(Get(P("ContentNegotiation"), "Count"), Dword(0));
  EXPECT_EQ(shelltest::ValueNames(P("ContentNegotiation\\Paths")), (std::vector<std::string>{}));
  EXPECT_EQ(Get(P("ContentNegotiation\\Type\\Exts"), "*image/png"), Sz("png"));
  EXPECT_EQ(Get(P("ContentNegotiation\\Type\\Exts"), " text/html"), Sz("html, htm"));
  EXPECT_FALSE(Get(P("ContentNegotiation\\Type\\Exts"), "*text/html").has_value());
  EXPECT_EQ(Get(P("ContentNegotiation\\Type"), "Count"), Dword(5));
  EXPECT_EQ(Get(P("ContentNegotiation\\Lang\\Exts"), "*en"), Sz("en"));
  EXPECT_EQ(Get(P("ContentNegotiation\\Encoding\\Exts"), " br"), Sz(""));

  // The next start reads the tables back as they were applied.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.LangNames, (std::vector<std::string>{"*en", " ja"}));
              EXPECT_EQ(s.TypeCount, 5u);
              EXPECT_EQ(s.NegotiationPathCount, 0u);
            }),
            0);
}

TEST_F(NegotiationPageTest, APathDialogAndTheTablesQuestionAndDeletingTheDefault) {
  OnPage([&](httpNegotiation& page, shell::Settings& s) {
    backend_.ScriptModal([](TWindow& dialog) {
      EXPECT_EQ(dialog.IsDlgButtonChecked(kPathUse), BST_CHECKED);
      EXPECT_EQ(dialog.IsDlgButtonChecked(kPathEncoding), BST_UNCHECKED);
      EXPECT_FALSE(dialog.GetDlgItem(kPathRfc)->IsWindowEnabled());
      Type(dialog, kPathText, "/docs");
      Click(dialog, kPathEncoding);
      Click(dialog, IDOK);
    });
    Click(page, kPathAdd);
    EXPECT_EQ(Rows(page, kPathPane), "/|v|v|v| +;/docs|v|v|v| +;");
    ClickRow(page, kPathPane, 0, 5);  // the box flips the path's switch
    // Deleting the default encoding leaves the table without one.
    ClickRow(page, kEncodingPane, 0);
    Click(page, kEncodingDelete);
    EXPECT_EQ(Rows(page, kEncodingPane), "gzip|gz-;");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.NegotiationPathFlags, (std::vector<DWORD>{15, 14}));
    EXPECT_EQ(s.EncodingNames, (std::vector<std::string>{" gzip"}));
  });
  EXPECT_EQ(BoxTexts().back(), "Change path settings, and restart server");
  EXPECT_EQ(log_, (Log{"stop", "start"}));
  EXPECT_EQ(shelltest::ValueNames(P("ContentNegotiation\\Paths")), (std::vector<std::string>{"/docs", "/"}));
  EXPECT_EQ(Get(P("ContentNegotiation\\Paths"), "/"), Dword(14));
  EXPECT_EQ(Get(P("ContentNegotiation"), "Count"), Dword(2));
}

}  // namespace
}  // namespace optionstest
