// A dialog written once for its variants: the English texts with the Japanese font in x00, with
// the Western font in x01, the Japanese texts in x02 (the English one where a control has none),
// and a variant's own change of a text or a style; the entry dialogs' two variants.
#include "resources/dialog_variants.h"

#include <gtest/gtest.h>

#include "platform/owl/win_styles.h"
#include "platform/win32/text_cp932.h"

namespace {

using K = owl::WindowKind;

const resources::DialogForm kPage{
    "General",
    "一般",
    215,
    160,
    {{K::CheckBox, 128, "HTTP Server", "HTTPサーバ", 4, 4, 80, 10},
     {K::Button, 116, "Add", nullptr, 4, 20, 40, 14},
     {K::RadioButton, 103, "Japanese", "日本語", 4, 40, 60, 10}},
    {{1, 116, "Add..", 0}, {1, 103, nullptr, WS_DISABLED}},
};

TEST(DialogVariantsTest, EachVariantHasItsTextsFontAndChanges) {
  EXPECT_EQ(resources::AddPageResources(9000, kPage), (std::vector<int>{9000, 9001, 9002}));
  const struct {
    int id;
    std::string caption, box, button;
    const char* font;
    bool japaneseDisabled;
  } rows[] = {
      {9000, "General", "HTTP Server", "Add", resources::kJapaneseDialogFont, false},
      {9001, "General", "HTTP Server", "Add..", resources::kWesternDialogFont, true},
      {9002, cp932::AnsiFromUtf8("一般"), cp932::AnsiFromUtf8("HTTPサーバ"), "Add", resources::kJapaneseDialogFont,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    auto dialog = owl::FindDialogResource(row.id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, row.caption);
    EXPECT_EQ(dialog->font, row.font);
    ASSERT_EQ(dialog->controls.size(), 3u);
    EXPECT_EQ(dialog->controls[0].text, row.box);
    EXPECT_EQ(dialog->controls[1].text, row.button);
    EXPECT_EQ((dialog->controls[2].style & WS_DISABLED) != 0, row.japaneseDisabled);
    EXPECT_EQ(dialog->controls[0].x, 4);
    EXPECT_EQ(dialog->controls[2].cx, 60);
  }
  EXPECT_EQ(resources::AddEntryDialogResources(9501, kPage), (std::vector<int>{9501, 9502}));
  EXPECT_EQ(owl::FindDialogResource(9501)->controls[1].text, "Add..");
  EXPECT_EQ(owl::FindDialogResource(9502)->controls[0].text, cp932::AnsiFromUtf8("HTTPサーバ"));
}

}  // namespace
