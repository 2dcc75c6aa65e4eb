// A person's input on a dialog, page or window, addressed by control id, for tests and scripts.
// Each call finds the control, checks its kind and hands the input to the model's User* call,
// so the notifications are exactly those of the real input; false when the control is missing,
// of another kind, or takes no input now (hidden, disabled, on a page not shown).
#pragma once

#include <string>

#include "platform/owl/win_messages.h"

namespace owl::headless {

bool Type(TWindow& dialog, int id, const std::string& text);  // an edit, or a combo's edit part
bool Click(TWindow& dialog, int id);                          // a button, box or radio button
bool Choose(TWindow& dialog, int id, int index);              // an item of a combo or list box
bool ChooseWithKeys(TWindow& dialog, int id, int index, UINT modKeys);  // list box: MK_CONTROL...
bool SetHotKey(TWindow& dialog, int id, WORD hotKey);
// A click on a list view's row (its middle, at x; x 0-15 is the row's box); rows past the last
// continue below it. msg: WM_LBUTTONDOWN or WM_RBUTTONDOWN.
bool ClickRow(TWindow& dialog, int id, int row, int x = 20, UINT msg = WM_LBUTTONDOWN);
bool DoubleClickRow(TWindow& dialog, int id, int row, int x = 20);
bool KeyDown(TWindow& dialog, int id, UINT vk);

}  // namespace owl::headless
