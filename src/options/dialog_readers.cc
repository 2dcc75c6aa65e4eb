// The readers of controls and list cells, and the attribute words of list rows.
#include "options/dialog_readers.h"

#include "shell/bounded_text.h"

namespace options {
namespace {

// Text goes into a fixed, zero-filled buffer that is then cut to the length the control reports.
// The string readers put the reserve in front of it, the number readers parse the bare text, and
// the row flags combine cell texts with the state image. A larger reserve leaves room for less
// text.
constexpr int kDialogTextBuffer = 1024;
constexpr int kListTextBuffer = 8192;
constexpr int kFlagCellBuffer = 16;
// The box of a row is ticked when its state image is the second one.
constexpr UINT kTickedImage = 2;

// A reader's buffer: what is left of `total` after the reserve, and never less than one byte.
int BufferSize(int total, int reserve) { return reserve < total ? total - (reserve > 0 ? reserve : 0) : 1; }

// Old content is dropped and a negative reserve counts as 0. Reserve 1 with "80" read gives three
// bytes: a zero, '8' and '0'.
std::string& WithReserve(std::string& text, int reserve, const std::string& read) {
  text.assign(reserve > 0 ? static_cast<std::size_t>(reserve) : 0, '\0');
  text += read;
  return text;
}

// The terminator takes a byte of the buffer but is not counted in the result, so reserve 0 yields
// at most 1023 characters.
std::string DlgText(const TWindow& dialog, int id, int reserve) {
  std::string buffer(static_cast<std::size_t>(BufferSize(kDialogTextBuffer, reserve)), '\0');
  buffer.resize(dialog.GetDlgItemText(id, buffer.data(), static_cast<int>(buffer.size())));
  return buffer;
}

std::string CellText(const TListWindow& list, int row, int column, int size) {
  std::string buffer(static_cast<std::size_t>(size), '\0');
  buffer.resize(static_cast<std::size_t>(list.GetItemText(row, column, buffer.data(), size)));
  return buffer;
}

struct FlagColumn {
  int column;
  DWORD bit;
};

// The state image index sits in bits 12 to 15 of the item state, so 0x2000 gives 2, a ticked box.
// Only a lower-case 'v' in first place sets a column's bit; an empty cell sets none.
DWORD RowFlags(const TListWindow& list, int row, const FlagColumn (&columns)[4]) {
  DWORD flags = STATEIMAGEMASKTOINDEX(list.GetItemState(row, LVIS_STATEIMAGEMASK)) == kTickedImage ? 1 : 0;
  for (const FlagColumn& c : columns) {
    if (CellText(list, row, c.column, kFlagCellBuffer).starts_with('v')) flags |= c.bit;
  }
  return flags;
}

}  // namespace

std::string& GetDlgString(const TWindow& dialog, int id, std::string& text, int reserve) {
  return WithReserve(text, reserve, DlgText(dialog, id, reserve));
}

std::string& GetListString(const TListWindow& list, int row, int column, std::string& text, int reserve) {
  return WithReserve(text, reserve, CellText(list, row, column, BufferSize(kListTextBuffer, reserve)));
}

// The reserve only shortens the buffer here: zero bytes in front would end the C string before its
// digits.
int ReadDlgNumber(const TWindow& dialog, int id, int reserve) {
  return shell::DecimalNumber(DlgText(dialog, id, reserve).c_str());
}

int ReadListNumber(const TListWindow& list, int row, int column, int reserve) {
  return shell::DecimalNumber(CellText(list, row, column, BufferSize(kListTextBuffer, reserve)).c_str());
}

// The bits do not rise with the columns: a ticked row with 'v' in columns 3 and 4 gives 1 + 8 + 4
// = 0xD.
DWORD GetProgAttrs(const TListWindow& list, int row, DWORD& attrs) {
  static constexpr FlagColumn kColumns[4] = {{2, 0x2}, {3, 0x8}, {4, 0x4}, {5, 0x10}};
  return attrs = RowFlags(list, row, kColumns);
}

DWORD GetPathFlags(const TListWindow& list, int row, DWORD& flags) {
  static constexpr FlagColumn kColumns[4] = {{1, 0x2}, {2, 0x4}, {3, 0x8}, {4, 0x10}};
  return flags = RowFlags(list, row, kColumns);
}

}  // namespace options
