// Internal to the window layer: the string-list rules that combo boxes and list boxes share
// (sorted insertion and Win32's wrapping, case-insensitive searches).
#pragma once

#include <string>
#include <vector>

namespace owl::detail {

// Where a sorted list puts `text`: after the items that compare equal.
int SortedPosition(const std::vector<std::string>& items, const std::string& text);
// CB_FINDSTRING / LB_FINDSTRING (prefix) and the *EXACT variants, starting after startIndex.
int FindListString(const std::vector<std::string>& items, const std::string& text, int startIndex,
                   bool exact);

}  // namespace owl::detail
