// The readers of the option pages: a dialog control's text or number and a list-view cell behind
// a reserve that the caller fills, and a program-association row or a negotiation-path row of a
// list view turned back into its attribute bits.
#pragma once

#include <string>

#include "platform/owl/list_window.h"
#include "platform/win32/win_types.h"

namespace options {

// `reserve` zero bytes for the caller to fill (a state character...), then the control's text
// read into a buffer of 1024 - reserve bytes. Stored in `text` and returned.
std::string& GetDlgString(const TWindow& dialog, int id, std::string& text, int reserve = 0);
// The cell (row, column) behind the reserve, read into a buffer of 8192 - reserve bytes.
std::string& GetListString(const TListWindow& list, int row, int column, std::string& text,
                           int reserve = 0);

// The control's (the cell's) text, read as GetDlgString (GetListString) reads it, as a
// DecimalNumber (shell/bounded_text.h): stored in `number` and returned.
int ReadDlgNumber(const TWindow& dialog, int id, int reserve);
int ReadListNumber(const TListWindow& list, int row, int column, int reserve);
template <class Number>
int GetDlgNumber(const TWindow& dialog, int id, Number& number, int reserve = 0) {
  const int value = ReadDlgNumber(dialog, id, reserve);
  number = value;
  return value;
}
template <class Number>
int GetListNumber(const TListWindow& list, int row, int column, Number& number, int reserve = 0) {
  const int value = ReadListNumber(list, row, column, reserve);
  number = value;
  return value;
}

// A program association's attribute word (the value stored in Progs\Attrs): 1 with the row's
// box ticked, and a cell beginning with 'v' adds 2 in column 2 ("Gen"), 8 in column 3 ("#!"),
// 4 in column 4 ("Path"), 0x10 in column 5 ("Exe"). Stored in `attrs` and returned.
DWORD GetProgAttrs(const TListWindow& list, int row, DWORD& attrs);
// A negotiation path's flag word (ContentNegotiation\Paths): 1 with the box ticked; 'v' in
// columns 1 ("Lang"), 2 ("Type"), 3 ("Enc"), 4 ("RFC") adds 2, 4, 8, 0x10.
DWORD GetPathFlags(const TListWindow& list, int row, DWORD& flags);

}  // namespace options
