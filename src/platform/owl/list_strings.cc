// Sorted insertion and searches of string lists, comparing ASCII letters without case.
#include "platform/owl/list_strings.h"

#include <cctype>

namespace owl::detail {
namespace {

// Orders strings by their lower-cased bytes, a prefix before the longer string, and uses that
// comparison to place a new item and to search a list in a circle.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // tolower needs a non-negative value here, and plain char may be signed.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// A linear scan that expects sorted items: "b" goes to index 2 in a, B, c.
int SortedPosition(const std::vector<std::string>& items, const std::string& text) {
  int index = 0;
  while (index < static_cast<int>(items.size()) && CompareNoCase(items[index], text) <= 0) ++index;
  return index;
}

int FindListString(const std::vector<std::string>& items, const std::string& text, int startIndex,
                   bool exact) {
  int count = static_cast<int>(items.size());
  if (count == 0) return -1;
  // The item at startIndex is examined last: with 3 items and startIndex 1 the order is 2, 0, 1.
  // An index outside the list starts the search at 0.
  int start = startIndex < 0 || startIndex >= count ? 0 : startIndex + 1;
  for (int k = 0; k < count; ++k) {
    int i = (start + k) % count;
    const std::string& item = items[i];
    if (exact) {
      if (CompareNoCase(item, text) == 0) return i;
    } else if (item.size() >= text.size() && CompareNoCase(item.substr(0, text.size()), text) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace owl::detail
