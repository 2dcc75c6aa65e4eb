// The tab rows: their layout, painting with the style's tab shapes, and presses.
#include "platform/owl/qt/tab_rows.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <algorithm>
#include <utility>

namespace owl::qt {

TabRows::TabRows(QTabWidget* tabs, QWidget* parent) : QWidget(parent), tabs_(tabs) {
  setObjectName(QStringLiteral("sheet-tab-rows"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // A window of its own on the display, so that a tool outside (xwininfo) sees where the rows
  // end and the page begins; its siblings stay drawn inside the sheet's window.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  setAttribute(Qt::WA_NativeWindow);
  // The rows take the focus the tab widget's bar took: first in the sheet, the arrows turn pages.
  setFocusPolicy(Qt::TabFocus);
  tabs->tabBar()->hide();
  tabs->setFocusProxy(this);
  QObject::connect(tabs, &QTabWidget::currentChanged, this, [this] { Sync(); });
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages wherever the focus is in the sheet, as the tab
  // widget's bar did while it held the focus.
  const std::pair<QKeySequence, int> turns[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
  };
  for (const auto& [keys, step] : turns) {
    auto* shortcut = new QShortcut(keys, parent);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, step = step] {
      if (!tabs_ || tabs_->count() == 0) return;
      tabs_->setCurrentIndex((tabs_->currentIndex() + step + tabs_->count()) % tabs_->count());
    });
  }
}

void TabRows::Sync() {
  updateGeometry();
  update();
}

QSize TabRows::TabSize(int index) const {
  QStyleOptionTab option;
  option.initFrom(this);
  option.shape = QTabBar::RoundedNorth;
  option.text = tabs_->tabText(index);
  QString shown = option.text;
  shown.remove(QLatin1Char('&'));
  const QSize contents(fontMetrics().horizontalAdvance(shown) +
                           style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this),
                       fontMetrics().height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this));
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

int TabRows::RowHeight() const {
  int height = 0;
  for (int i = 0; tabs_ && i < tabs_->count(); ++i) height = std::max(height, TabSize(i).height());
  return height;
}

// The width the pages take in the tab widget, without its tab bar.
int TabRows::PagesWidth() const {
  int width = 0;
  for (int i = 0; tabs_ && i < tabs_->count(); ++i) {
    if (QWidget* page = tabs_->widget(i)) width = std::max(width, std::max(page->minimumSize().width(), page->sizeHint().width()));
  }
  return width + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
}

std::vector<std::vector<int>> TabRows::Rows(int width) const {
  std::vector<std::vector<int>> rows;
  if (!tabs_ || tabs_->count() == 0) return rows;
  int used = 0;
  for (int i = 0; i < tabs_->count(); ++i) {
    const int w = TabSize(i).width();
    if (rows.empty() || (used + w > width && !rows.back().empty())) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += w;
  }
  // The row of the chosen tab goes next to the page; the others keep their turn above it.
  const int current = tabs_->currentIndex();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (std::find(rows[r].begin(), rows[r].end(), current) != rows[r].end()) {
      std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(r + 1), rows.end());
      break;
    }
  }
  return rows;
}

std::vector<QRect> TabRows::Rects(int width) const {
  std::vector<QRect> rects(tabs_ ? static_cast<std::size_t>(tabs_->count()) : 0);
  const std::vector<std::vector<int>> rows = Rows(width);
  const int height = RowHeight();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int natural = 0;
    for (int i : rows[r]) natural += TabSize(i).width();
    // Rows of a sheet with several are stretched to the full width, as Windows does.
    const int spare = rows.size() > 1 ? std::max(0, width - natural) : 0;
    int x = 0;
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      const int i = rows[r][k];
      const int share = spare / static_cast<int>(rows[r].size()) +
                        (static_cast<int>(k) < spare % static_cast<int>(rows[r].size()) ? 1 : 0);
      const int w = TabSize(i).width() + share;
      rects[static_cast<std::size_t>(i)] = QRect(x, static_cast<int>(r) * height, w, height);
      x += w;
    }
  }
  return rects;
}

QRect TabRows::TabRect(int index) const {
  const std::vector<QRect> rects = Rects(width());
  return index >= 0 && index < static_cast<int>(rects.size()) ? rects[static_cast<std::size_t>(index)] : QRect();
}

QSize TabRows::sizeHint() const {
  if (!tabs_) return QSize();
  const int width = std::max(this->width() > 1 ? this->width() : 0, PagesWidth());
  return QSize(PagesWidth(), static_cast<int>(Rows(width).size()) * RowHeight());
}

void TabRows::paintEvent(QPaintEvent*) {
  if (!tabs_) return;
  QPainter painter(this);
  const std::vector<QRect> rects = Rects(width());
  const int current = tabs_->currentIndex();
  auto paintTab = [&](int i) {
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = tabs_->tabText(i);
    option.rect = rects[static_cast<std::size_t>(i)];
    option.position = QStyleOptionTab::Middle;
    if (i == current) option.state |= QStyle::State_Selected;
    if (i == current && hasFocus()) option.state |= QStyle::State_HasFocus;
    if (!tabs_->isTabEnabled(i)) option.state &= ~QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
  };
  for (int i = 0; i < tabs_->count(); ++i) {
    if (i != current) paintTab(i);
  }
  if (current >= 0 && current < tabs_->count()) {
    paintTab(current);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rects[static_cast<std::size_t>(current)].adjusted(3, 3, -3, -3);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void TabRows::keyPressEvent(QKeyEvent* event) {
  const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
  if (!tabs_ || step == 0 || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int next = tabs_->currentIndex() + step;
  if (next >= 0 && next < tabs_->count()) tabs_->setCurrentIndex(next);
}

void TabRows::mousePressEvent(QMouseEvent* event) {
  if (!tabs_ || event->button() != Qt::LeftButton) return;
  const std::vector<QRect> rects = Rects(width());
  for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
    if (rects[static_cast<std::size_t>(i)].contains(event->pos()) && tabs_->isTabEnabled(i)) {
      tabs_->setCurrentIndex(i);
      return;
    }
  }
}

}  // namespace owl::qt
