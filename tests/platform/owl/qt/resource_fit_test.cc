// The program's own dialog templates on the Qt backend: every label, box and button shows its
// whole text in the control the template gives it, measured with the dialog's font (the font
// the template names, as the backend maps it). A template whose texts are longer than its
// controls would show cut words to a person.
#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "platform/owl/ansi_codec.h"
#include "platform/owl/dialog.h"
#include "platform/owl/list_window.h"
#include "platform/owl/qt/dialog_units.h"
#include "platform/owl/qt/list_view_widget.h"
#include "platform/win32/text_cp932.h"
#include "qt_fixture.h"
#include "resources/dialog_resources.h"

namespace owltest {
namespace {

// The text as shown: without the mnemonic marks.
QString Shown(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The width the control's text needs beside what the style draws around it.
int NeededWidth(QWidget& control, const QString& text) {
  const int textWidth = control.fontMetrics().horizontalAdvance(Shown(text));
  QStyle* style = control.style();
  if (qobject_cast<QCheckBox*>(&control)) {
    return textWidth + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &control) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &control);
  }
  if (qobject_cast<QRadioButton*>(&control)) {
    return textWidth + style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &control) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &control);
  }
  if (qobject_cast<QPushButton*>(&control)) {
    return textWidth + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &control);
  }
  return textWidth;
}

class ResourceFitTest : public QtOwlTest {
 protected:
  // The program's own conversion on a Japanese system, as it installs it at start: the
  // Japanese texts are code page 932 bytes and are measured as the characters they are.
  ResourceFitTest() {
    if (cp932::AnsiIsCp932()) {
      owl::SetAnsiCodec({[](std::string_view ansi) { return cp932::Cp932ToUtf8(ansi); },
                         [](std::string_view utf8) { return cp932::Utf8ToCp932(utf8); },
                         [](unsigned char c) { return cp932::IsLeadByte(c); }});
    }
    resources::RegisterDialogResources();
  }
  ~ResourceFitTest() override { owl::SetAnsiCodec({}); }

  // Runs check(widget) on each of the program's dialogs, created from its template.
  template <typename Check>
  void ForEachDialog(Check check) {
    for (int id : resources::DialogResourceIds()) {
      SCOPED_TRACE(id);
      TDialog dialog(nullptr, id);
      ASSERT_TRUE(dialog.Create());
      QWidget* widget = qt().WidgetOf(&dialog);
      ASSERT_NE(widget, nullptr);
      check(*widget);
      dialog.Destroy();
    }
  }
};

TEST_F(ResourceFitTest, EveryTextOfTheProgramsDialogsFitsItsControl) {
  ForEachDialog([&](QWidget& widget) {
    int measured = 0;
    for (QWidget* control : widget.findChildren<QWidget*>()) {
      QString text;
      if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty()) continue;
        text = label->text();
        if (label->wordWrap()) {
          // A static breaks its text into lines: they must all be within its height, and no
          // word wider than the control.
          ++measured;
          const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                                 Qt::TextWordWrap, Shown(text));
          EXPECT_LE(needed.width(), label->width()) << "\"" << text.toStdString() << "\"";
          EXPECT_LE(needed.height(), label->height()) << "\"" << text.toStdString() << "\"";
          continue;
        }
      } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        text = button->text();
      } else {
        continue;
      }
      ++measured;
      EXPECT_LE(NeededWidth(*control, text), control->width())
          << control->objectName().toStdString() << " \"" << text.toStdString() << "\"";
    }
    EXPECT_GT(measured, 0);
  });
}

// A label's drawn text ends before the next control on its row, with a dialog unit between
// them: a label whose text fills its control up to an edit box beside it reads as running into
// the box. The check holds in every variant, so an English page on a Japanese system (the wider
// Latin glyphs of its font) too.
TEST_F(ResourceFitTest, ALabelsTextLeavesAGapBeforeTheNextControlOnItsRow) {
  int measured = 0;
  ForEachDialog([&](QWidget& widget) {
    const int gap = owl::qt::MulDiv(1, owl::qt::BaseUnitsOf(widget.font()).x, 4);
    for (QLabel* label : widget.findChildren<QLabel*>()) {
      // A lone separator (the ":" between a name and a password box) is no label of words.
      if (!label->text().contains(QRegularExpression(QStringLiteral("\\w")))) continue;
      if (!(label->alignment() & Qt::AlignLeft)) continue;
      const QRect box = label->geometry();
      const QWidget* next = nullptr;
      for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect o = other->geometry();
        if (other == label || o.left() <= box.left() || o.bottom() < box.top() || o.top() > box.bottom()) continue;
        if (next == nullptr || o.left() < next->geometry().left()) next = other;
      }
      if (next == nullptr) continue;
      ++measured;
      // A static breaks its text into lines: its widest line is what ends nearest the control.
      const int textEnd = box.left() + label->contentsMargins().left() + label->margin() +
                          label->fontMetrics()
                              .boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, Shown(label->text()))
                              .width();
      EXPECT_LE(textEnd + gap, next->geometry().left())
          << "\"" << label->text().toStdString() << "\" before " << next->objectName().toStdString();
    }
  });
  EXPECT_GT(measured, 0);
}

// The lists' columns, in pixels of the Windows dialog font, grow with the font in use as the
// dialogs do, and a heading that needs more still shows whole: the narrow columns of the
// program's pages (Port, Deny IP, the gateways' Delimiter and port, in both languages) in every
// list of the program's templates.
TEST_F(ResourceFitTest, ListColumnsGrowWithTheFontAndShowTheirHeadingsWhole) {
  const std::pair<const char*, int> columns[] = {
      {"Port", 40}, {"Deny IP", 60}, {"Delimiter", 30}, {"RcvPort", 60}, {"区切り", 40}, {"受信ﾎﾟｰﾄ", 55}};
  int lists = 0;
  for (int id : resources::DialogResourceIds()) {
    SCOPED_TRACE(id);
    TDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    for (TWindow* child : dialog.GetChildren()) {
      auto* list = dynamic_cast<TListWindow*>(child);
      if (list == nullptr || (list->Attr.Style & LVS_NOCOLUMNHEADER)) continue;
      ++lists;
      for (const auto& [heading, width] : columns) {
        const std::string ansi = cp932::AnsiIsCp932() ? cp932::Utf8ToCp932(heading) : std::string(heading);
        list->InsertColumn(list->GetColumnCount(), TListWindColumn(ansi.c_str(), width));
      }
      auto* widget = dynamic_cast<owl::qt::ListViewWidget*>(qt().WidgetOf(list));
      ASSERT_NE(widget, nullptr);
      const owl::qt::BaseUnits units = owl::qt::BaseUnitsOf(widget->font());
      const int margin = 2 * widget->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, widget);
      for (int c = 0; c < widget->columnCount(); ++c) {
        const QString text = widget->headerItem()->text(c);
        EXPECT_GE(widget->columnWidth(c), owl::qt::ColumnPixels(units, list->GetColumn(c).Width)) << c;
        EXPECT_GE(widget->columnWidth(c), widget->header()->fontMetrics().horizontalAdvance(text) + margin)
            << "\"" << text.toStdString() << "\"";
      }
    }
    dialog.Destroy();
  }
  EXPECT_GT(lists, 0);
}

}  // namespace
}  // namespace owltest
