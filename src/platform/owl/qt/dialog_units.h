// Dialog units to pixels by the rule of Windows dialogs: a dialog's base units come from its font,
// the horizontal one the average width of "A".."Z" "a".."z" (the extent of the 52 letters, halved
// with rounding after dividing by 26), the vertical one the font's height; x pixels are
// x * base / 4 and y pixels y * base / 8, each rounded as MulDiv rounds. The template's face is
// a Windows font name, so the dialog takes the desktop's UI font at the template's point size.
#pragma once

#ifndef VONDREL_OWL_QT_INTERNAL
#error "platform/owl/qt internals: other code includes platform/owl/qt/backend_chooser.h only"
#endif

#include <QFont>
#include <QRect>

#include "platform/owl/resources.h"

namespace owl::qt {

struct BaseUnits {
  int x = 0;
  int y = 0;
};

BaseUnits BaseUnitsOf(const QFont& font);
QFont DialogFont(const DialogTemplate& dialog);
QRect DialogRect(const BaseUnits& units, int x, int y, int cx, int cy);
QSize DialogSize(const BaseUnits& units, int cx, int cy);
// A list column's width: given in pixels of the Windows dialog font (a horizontal base unit of
// 6), it grows with the font's base unit as the dialog around it does.
int ColumnPixels(const BaseUnits& units, int width);
// a * b / c rounded half away from zero, as Win32's MulDiv.
int MulDiv(int a, int b, int c);

}  // namespace owl::qt
