// The backend's conversions at the toolkit boundary: a text cut short of a whole character, the
// file dialog's filter, dialog units to pixels by the base-unit rule, and keys to virtual keys.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/owl/qt/dialog_units.h"
#include "platform/owl/qt/file_dialog_view.h"
#include "platform/owl/qt/qt_text.h"
#include "platform/owl/qt/widgets.h"
#include "qt_fixture.h"

namespace owltest {
namespace {

using namespace owl::qt;

TEST(ConversionsTest, ATextCutInsideACharacterLosesThatCharacterOnly) {
  struct Case {
    std::string utf8;
    std::string kept;
  } cases[] = {
      {"ab", "ab"},
      {"a\xC3\xA9", "a\xC3\xA9"},                 // é whole
      {"a\xC3", "a"},                             // é cut after its lead byte
      {"\xE6\x97\xA5\xE6\x9C", "\xE6\x97\xA5"},   // 日 whole, 本 cut after two bytes
      {"\xF0\x9F\x98\x80\xF0\x9F\x98", "\xF0\x9F\x98\x80"},  // a four-byte character cut
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(WholeUtf8(c.utf8)), c.kept) << c.utf8;
    EXPECT_FALSE(ToQt(c.utf8).contains(QChar(0xFFFD))) << c.utf8;
  }
  // 200 two-byte characters cut to the tip's 127 bytes, as the model cuts without a codec.
  std::string tip;
  for (int i = 0; i < 200; ++i) tip += "\xC3\xA9";
  EXPECT_EQ(ToQt(tip.substr(0, 127)), QString(63, QChar(0xE9)));
}

TEST(ConversionsTest, WindowsFiltersBecomeQtNameFilters) {
  struct Case {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"Log Files (*.log)|*.log|", {"Log Files (*.log)"}},
      {"Log Files (*.acc)|*.acc|", {"Log Files (*.acc)"}},
      {"Log files (*.log)|*.log|", {"Log files (*.log)"}},
      {"Log Files (*)|*|", {"Log Files (*)"}},
      {"Text|*.txt;*.log|All (*.*)|*.*|", {"Text (*.txt *.log)", "All (*.*)"}},
      {"Odd (*.x)|*.y|", {"Odd (*.x) (*.y)"}},
      {"No pattern||", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFilters(c.filter), c.expected) << c.filter;
}

TEST(ConversionsTest, DialogUnitsScaleByTheBaseUnitsAndRoundAsMulDiv) {
  const BaseUnits units{6, 13};  // a font 13 pixels high whose letters average 6 pixels
  // x * 6 / 4 and y * 13 / 8, halves rounded away from zero.
  EXPECT_EQ(DialogRect(units, 4, 4, 100, 12), QRect(6, 7, 150, 20));
  EXPECT_EQ(DialogRect(units, 1, 1, 3, 5), QRect(2, 2, 5, 8));
  EXPECT_EQ(DialogSize(units, 215, 200), QSize(323, 325));
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  EXPECT_EQ(MulDiv(5, -3, -2), 8);
  EXPECT_EQ(MulDiv(7, 1, 0), -1);
  // List columns, given in pixels of a font whose base unit is 6, grow with a wider font only.
  EXPECT_EQ(ColumnPixels(BaseUnits{7, 16}, 40), 47);
  EXPECT_EQ(ColumnPixels(BaseUnits{6, 13}, 40), 40);
  EXPECT_EQ(ColumnPixels(BaseUnits{5, 12}, 40), 40);
}

// Key events want Qt's application object, which owns the keyboard they name.
class KeyConversionTest : public QtOwlTest {};

TEST_F(KeyConversionTest, KeysBecomeTheVirtualKeysOfTheirKeyCaps) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    UINT vk;
  } cases[] = {
      {Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, 'H'},
      {Qt::Key_Exclam, Qt::ShiftModifier, '1'},  // Shift+1
      {Qt::Key_1, Qt::KeypadModifier, 0x61},     // the number pad's 1
      {Qt::Key_F12, Qt::NoModifier, 0x7B},
      {Qt::Key_Question, Qt::ShiftModifier, 0xBF},
      {Qt::Key_Shift, Qt::ShiftModifier, 0},
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(VirtualKeyOf(&event), c.vk) << c.key;
  }
}

}  // namespace
}  // namespace owltest
