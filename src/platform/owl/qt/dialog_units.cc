// Base units of a font and the conversions from dialog units.
#include "platform/owl/qt/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

namespace owl::qt {

// Works in 64 bits so that the product cannot overflow, and rounds the magnitude before restoring
// the sign: -5 * 1 / 2 gives (5 + 1) / 2 = 3, so -3. The other functions build on it to turn
// template numbers into pixels.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  long long magnitude = product < 0 ? -product : product;
  long long divisor = c < 0 ? -static_cast<long long>(c) : c;
  long long rounded = (magnitude + divisor / 2) / divisor;
  return static_cast<int>(negative ? -rounded : rounded);
}

BaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  const int extent = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // An extent of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7.
  return BaseUnits{(extent / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(const DialogTemplate& dialog) {
  QFont font = QApplication::font();
  if (dialog.pointSize > 0) font.setPointSize(dialog.pointSize);
  return font;
}

QRect DialogRect(const BaseUnits& units, int x, int y, int cx, int cy) {
  // Position and size are rounded separately: with a base of 7, x = 3 and cx = 3 give 5 + 5 = 10,
  // although 6 units alone give 11.
  return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

int ColumnPixels(const BaseUnits& units, int width) {
  constexpr int kWindowsBaseX = 6;
  return units.x > kWindowsBaseX ? MulDiv(width, units.x, kWindowsBaseX) : width;
}

QSize DialogSize(const BaseUnits& units, int cx, int cy) {
  return QSize(MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

}  // namespace owl::qt
