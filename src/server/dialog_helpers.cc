// Bounded append, the readers of controls and list cells, and the attribute words of list rows.
#include "server/dialog_helpers.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace server {
namespace {

// Turns what a dialog's controls and list rows show into strings, numbers and flag words, and
// appends C strings within a fixed capacity. The string and number readers share two helpers that
// fetch the text of a control or a cell into a temporary buffer, shortened by the caller's
// reserve. The strings then get that reserve put back as leading zero bytes, while the numbers are
// parsed from the text alone. Nothing is kept between calls.
constexpr int kDialogTextBuffer = 1024;
constexpr int kListTextBuffer = 8192;
constexpr int kFlagCellBuffer = 16;
// The box of a row is ticked when its state image is the second one.
constexpr UINT kTickedImage = 2;

// A reader's buffer: what is left of `total` after the reserve, and never less than one byte.
int BufferSize(int total, int reserve) { return reserve < total ? total - (reserve > 0 ? reserve : 0) : 1; }

// The old content of text is dropped first, so read must not refer to text itself.
std::string& WithReserve(std::string& text, int reserve, const std::string& read) {
  text.assign(reserve > 0 ? static_cast<std::size_t>(reserve) : 0, '\0');
  text += read;
  return text;
}

std::string DlgText(const TWindow& dialog, int id, int reserve) {
  // A reserve of 24 leaves 1000 bytes to read into; one of 1024 or more leaves a single byte.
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

// Bit 0x1 comes from the row's tick box, the others from cells whose text begins with a small 'v';
// an empty cell sets nothing.
DWORD RowFlags(const TListWindow& list, int row, const FlagColumn (&columns)[4]) {
  DWORD flags = STATEIMAGEMASKTOINDEX(list.GetItemState(row, LVIS_STATEIMAGEMASK)) == kTickedImage ? 1 : 0;
  for (const FlagColumn& c : columns) {
    if (CellText(list, row, c.column, kFlagCellBuffer).starts_with('v')) flags |= c.bit;
  }
  return flags;
}

}  // namespace

// The capacity counts the whole destination with its terminating zero: with 8 and "abcde" in
// place, room is 7 and two more characters fit.
char* BoundedCat(char* destination, const char* source, int capacity) {
  if (destination == nullptr || source == nullptr || capacity <= 0) return destination;
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  const std::size_t length = strnlen(destination, room);
  // A full destination, or one with no zero within the room, is left untouched.
  if (length >= room) return destination;
  const std::size_t take = strnlen(source, room - length);
  std::memcpy(destination + length, source, take);
  destination[length + take] = '\0';
  return destination;
}

int DecimalNumber(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long value = 0;
  for (; std::isdigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Stopping here keeps a long run of digits from overflowing; INT_MAX + 1 itself must pass, as
    // its negative is INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string& GetDlgString(const TWindow& dialog, int id, std::string& text, int reserve) {
  return WithReserve(text, reserve, DlgText(dialog, id, reserve));
}

std::string& GetListString(const TListWindow& list, int row, int column, std::string& text, int reserve) {
  return WithReserve(text, reserve, CellText(list, row, column, BufferSize(kListTextBuffer, reserve)));
}

int ReadDlgNumber(const TWindow& dialog, int id, int reserve) {
  return DecimalNumber(DlgText(dialog, id, reserve).c_str());
}

int ReadListNumber(const TListWindow& list, int row, int column, int reserve) {
  return DecimalNumber(CellText(list, row, column, BufferSize(kListTextBuffer, reserve)).c_str());
}

DWORD GetProgAttrs(const TListWindow& list, int row, DWORD& attrs) {
  // Columns 3 and 4 carry their bits in swapped order: a ticked row with 'v' in columns 2 and 4
  // gives 0x7.
  static constexpr FlagColumn kColumns[4] = {{2, 0x2}, {3, 0x8}, {4, 0x4}, {5, 0x10}};
  return attrs = RowFlags(list, row, kColumns);
}

DWORD GetPathFlags(const TListWindow& list, int row, DWORD& flags) {
  static constexpr FlagColumn kColumns[4] = {{1, 0x2}, {2, 0x4}, {3, 0x8}, {4, 0x10}};
  return flags = RowFlags(list, row, kColumns);
}

}  // namespace server
