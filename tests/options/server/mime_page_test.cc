// The File Types page on a running program (headless): what setup shows, the entry dialog and the
// pane's rule that keeps one row, Apply with its question (never a stop or a start), the MimeTypes
// key made anew with the entries last first and read back in array order, a fixed type cut to 63
// characters, the switch alone rewriting both keys, an unchanged Apply leaving the store byte for
// byte, and the type lookup seeing an applied type at once.
#include <gtest/gtest.h>

#include "options/server/mime_page.h"
#include "page_fixture.h"
#include "platform/owl/headless/ui_driver.h"
#include "resources/dialog_resources.h"
#include "resources/icon_resources.h"
#include "server/content_type.h"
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
using shelltest::Put;
using shelltest::Sz;

class MimePageTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    resources::RegisterIconResources();
    resources::RegisterDialogResources();
    // The list A, B, C in array order: enumerated last first.
    Put(P("MimeTypes"), "Count", Dword(3));
    Put(P("MimeTypes"), "c", Sz("type/c"));
    Put(P("MimeTypes"), "b", Sz("type/b"));
    Put(P("MimeTypes"), "a", Sz("type/a"));
    Put(P("MimeTypes"), "", Sz("Off"));
  }

  void OnPage(const std::function<void(httpOptMime&, shell::Settings&)>& script) {
    OnSheetPage<httpOptMime>([](TPropertySheet* sheet) { return new httpOptMime(sheet, kMimePage + 1); }, script);
  }
  void AnswerEntry(const std::string& extensions, const std::string& type) {
    backend_.ScriptModal([=](TWindow& dialog) {
      Type(dialog, kMimeEntryExtensions, extensions);
      Type(dialog, kMimeEntryType, type);
      Click(dialog, IDOK);
    });
  }
  static std::string Rows(const TWindow& page) {
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kMimePane));
    std::string rows;
    for (int r = 0; r < list.GetItemCount(); ++r) rows += list.GetItemText(r, 0) + "=" + list.GetItemText(r, 1) + ";";
    return rows;
  }
  static std::string TypeOf(const shell::Settings& s, const std::string& extension) {
    return server::ChooseContentType(s, extension, "/f." + extension, "/srv/www/f." + extension, nullptr, false).type;
  }
};

TEST_F(MimePageTest, SetupShowsTheTypesTheListAndTheSwitch) {
  OnPage([&](httpOptMime& page, shell::Settings& s) {
    EXPECT_EQ(page.GetDlgItemText(kMimeHtml), "text/html");
    EXPECT_EQ(page.GetDlgItemText(kMimeClass), "application/octet-stream");
    EXPECT_EQ(page.GetDlgItemText(kMimeDefault), s.MimeDefTypeDefault);
    EXPECT_EQ(Rows(page), "c=type/c;b=type/b;a=type/a;");
    auto& list = dynamic_cast<TListWindow&>(*page.GetDlgItem(kMimePane));
    EXPECT_EQ(list.GetColumn(0).Text, "Extension");
    EXPECT_EQ(list.GetColumn(1).Width, 220);
    EXPECT_EQ(page.IsDlgButtonChecked(kMimeSystemTypes), BST_UNCHECKED);
    EXPECT_FALSE(page.GetDlgItem(kMimeEdit)->IsWindowEnabled());
    // An edit through the dialog, and Delete refused at the last row.
    ClickRow(page, kMimePane, 1);
    backend_.ScriptModal([](TWindow& dialog) {
      EXPECT_EQ(dialog.GetDlgItemText(kMimeEntryExtensions), "b");
      EXPECT_EQ(dialog.GetDlgItemText(kMimeEntryType), "type/b");
      Type(dialog, kMimeEntryType, "");
      Click(dialog, IDOK);
    });
    Click(page, kMimeEdit);
    EXPECT_EQ(Rows(page), "c=type/c;b=;a=type/a;");
    for (int i = 0; i < 3; ++i) {
      ClickRow(page, kMimePane, 0);
      Click(page, kMimeDelete);
    }
    EXPECT_EQ(Rows(page), "a=type/a;");
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing File Type Option(s) ...");
}

TEST_F(MimePageTest, ApplyWritesTheListLastFirstAndTheLookupSeesItAtOnce) {
  const std::string long70(70, 'x');
  OnPage([&](httpOptMime& page, shell::Settings& s) {
    EXPECT_EQ(TypeOf(s, "gif"), "image/gif");
    Type(page, kMimeGif, "image/x-new-gif");
    Type(page, kMimeMap, long70);
    // A new entry below the top row: after c in the array.
    ClickRow(page, kMimePane, 0);
    AnswerEntry("webp", "image/webp");
    Click(page, kMimeAdd);
    EXPECT_EQ(Rows(page), "c=type/c;webp=image/webp;b=type/b;a=type/a;");
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    // The running server's lookup, without a restart.
    EXPECT_EQ(TypeOf(s, "gif"), "image/x-new-gif");
    EXPECT_EQ(TypeOf(s, "webp"), "image/webp");
    EXPECT_EQ(s.MimeDefTypeTypes[5], std::string(63, 'x'));
  });
  EXPECT_EQ(log_, (Log{}));  // no stop, no start
  EXPECT_EQ(shelltest::ValueNames(P("MimeTypes")),
            (std::vector<std::string>{"Count", "c", "webp", "b", "a", ""}));
  EXPECT_EQ(Get(P("MimeTypes"), "Count"), Dword(4));
  EXPECT_EQ(Get(P("MimeTypes"), ""), Sz("Off"));
  EXPECT_EQ(Get(P("MimeDefType"), "gif"), Sz("image/x-new-gif"));
  EXPECT_EQ(Get(P("MimeDefType"), "map"), Sz(std::string(63, 'x')));

  // The next start reads the list back in array order.
  EXPECT_EQ(RunPass([&](shell::httpApp& app) {
              const shell::Settings& s = dynamic_cast<shell::SDIDecFrame&>(*app.GetMainWindow()).settings();
              EXPECT_EQ(s.MimeTypesExtensions, (std::vector<std::string>{"a", "b", "webp", "c"}));
              EXPECT_EQ(s.MimeTypesTypes[2], "image/webp");
              EXPECT_EQ(s.MimeDefTypeTypes[3], "image/x-new-gif");
            }),
            0);
}

TEST_F(MimePageTest, TheSwitchAloneRewritesBothKeysAndCancelOrNoChangeStoresNothing) {
  Put(P("MimeTypes"), "stale", Sz("type/stale"));  // a value no entry names
  OnPage([&](httpOptMime& page, shell::Settings& s) {
    Click(page, kMimeSystemTypes);
    backend_.AnswerBox(IDOK);
    page.ApplyChanges();
    EXPECT_EQ(s.MimeTypes, 1);
  });
  EXPECT_EQ(BoxTexts().back(), "Changing File Type Option(s) ...");
  EXPECT_EQ(Get(P("MimeTypes"), ""), Sz("On"));
  EXPECT_FALSE(Get(P("MimeTypes"), "stale").has_value());
  EXPECT_EQ(Get(P("MimeDefType"), "htm, html"), Sz("text/html"));

  EXPECT_EQ(RunPass([](shell::httpApp&) {}), 0);
  const std::string before = StoreBytes();
  const std::size_t boxes = backend_.Boxes().size();
  OnPage([](httpOptMime&, shell::Settings&) {});
  EXPECT_EQ(backend_.Boxes().size(), boxes);
  OnPage([&](httpOptMime& page, shell::Settings& s) {
    Type(page, kMimeDefault, "text/plain");
    backend_.AnswerBox(IDCANCEL);
    page.ApplyChanges();
    EXPECT_NE(s.MimeDefTypeDefault, "text/plain");
    backend_.AnswerBox(IDCANCEL);
  });
  EXPECT_TRUE(StoreBytes() == before);
}

}  // namespace
}  // namespace optionstest
