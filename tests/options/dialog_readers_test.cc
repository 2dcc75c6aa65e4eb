// The readers of controls and list rows on a window of the window layer: the reserve in front
// of a text, texts longer than the reader's buffer, numbers by atoi's rules, and the attribute
// words of program and negotiation rows.
#include "options/dialog_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/owl/edit.h"
#include "platform/owl/headless/headless_backend.h"
#include "platform/owl/ui_thread.h"

namespace {

class ControlReaderTest : public ::testing::Test {
 protected:
  ControlReaderTest() {
    owl::SetBackend(&backend_);
    owl::SetUiThread();
    edit_ = new TEdit(&dialog_, 101);
    list_ = new TListWindow(&dialog_, 102);
    dialog_.Create();
    for (int c = 0; c < 6; ++c) list_->InsertColumn(c, TListWindColumn("", 40, TListWindColumn::Left, c));
  }
  ~ControlReaderTest() override {
    dialog_.Destroy();
    owl::SetBackend(nullptr);
  }
  // A row with a box (state image 2 ticked, 1 not) and the cells given.
  void AddRow(bool ticked, const std::vector<std::string>& cells) {
    TListWindItem item(cells[0].c_str());
    item.SetIndex(list_->GetItemCount());
    item.SetStateImage(ticked ? 2 : 1);
    const int row = list_->InsertItem(item);
    for (int c = 1; c < static_cast<int>(cells.size()); ++c) list_->SetItemText(row, c, cells[c].c_str());
  }

  owl::headless::HeadlessBackend backend_{owl::headless::HeadlessBackend::Options{false, true}};
  TWindow dialog_{nullptr, "dialog"};
  TEdit* edit_;
  TListWindow* list_;
};

TEST_F(ControlReaderTest, TextsComeBehindTheReserveAndAreCutToTheReadersBuffer) {
  edit_->SetText("12345678");
  std::string text = "old";
  EXPECT_EQ(&options::GetDlgString(dialog_, 101, text, 1), &text);
  ASSERT_EQ(text.size(), 9u);  // 10 bytes with the terminating zero
  EXPECT_EQ(text[0], '\0');    // the caller's byte
  EXPECT_EQ(text.substr(1), "12345678");
  EXPECT_EQ(text.c_str()[9], '\0');

  const std::string dialogText(1500, 'd');
  edit_->SetText(dialogText.c_str());
  EXPECT_EQ(options::GetDlgString(dialog_, 101, text).size(), 1023u);
  EXPECT_EQ(options::GetDlgString(dialog_, 101, text, 24).size(), 24u + 999u);
  EXPECT_EQ(options::GetDlgString(dialog_, 999, text, 2), std::string(2, '\0'));  // no such control

  const std::string cell(9000, 'c');
  AddRow(false, {"row", cell});
  EXPECT_EQ(options::GetListString(*list_, 0, 1, text).size(), 8191u);
  EXPECT_EQ(options::GetListString(*list_, 0, 1, text, 1).size(), 1u + 8190u);
  EXPECT_EQ(options::GetListString(*list_, 0, 0, text, 1).substr(1), "row");
  EXPECT_EQ(options::GetListString(*list_, 5, 0, text), "");  // no such row
}

TEST_F(ControlReaderTest, NumbersAreStoredAndReturned) {
  edit_->SetText(" 8080 ");
  DWORD port = 0;
  EXPECT_EQ(options::GetDlgNumber(dialog_, 101, port), 8080);
  EXPECT_EQ(port, 8080u);
  edit_->SetText("-3x");
  int count = 9;
  EXPECT_EQ(options::GetDlgNumber(dialog_, 101, count), -3);
  EXPECT_EQ(count, -3);

  AddRow(false, {"row", "abc", "15"});
  EXPECT_EQ(options::GetListNumber(*list_, 0, 2, count), 15);
  EXPECT_EQ(options::GetListNumber(*list_, 0, 1, count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ControlReaderTest, RowsGiveTheirAttributeWords) {
  AddRow(true, {".cgi", "perl", "v", "", "", "v"});      // ticked, Gen and Exe
  AddRow(false, {".pl", "perl", "", "v", "v", ""});      // #! and Path
  AddRow(true, {".x", "x", "V", "yes", "-", "no"});      // only a lower-case 'v' counts
  AddRow(true, {"/docs", "v", "v", "v", "v", "v"});
  const struct {
    int row;
    DWORD progAttrs;
    DWORD pathFlags;
  } rows[] = {{0, 0x13, 0x1 | 0x4}, {1, 0xC, 0x8 | 0x10}, {2, 0x1, 0x1}, {3, 0x1F, 0x1F}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    DWORD attrs = 0, flags = 0;
    EXPECT_EQ(options::GetProgAttrs(*list_, row.row, attrs), row.progAttrs);
    EXPECT_EQ(attrs, row.progAttrs);
    EXPECT_EQ(options::GetPathFlags(*list_, row.row, flags), row.pathFlags);
    EXPECT_EQ(flags, row.pathFlags);
  }
}

}  // namespace
