// The order of the realm list's sort button: by each row's path, rows of one path by their whole
// text, compared the way the desktop's word sort compares (LocaleTextLess) whatever the process
// locale, so the order is the same on every system.
#pragma once

#include <string>
#include <vector>

namespace options_access {

// A word sort over ANSI bytes: letters compare by letter before their case (a, A, b, B), a
// lower-case letter before its capital; hyphens and apostrophes are skipped at the first level;
// blanks and punctuation come before digits, digits before letters, bytes beyond ASCII last by
// their value. Texts equal in all of that compare by their bytes, so the order is strict and
// total.
bool LocaleTextLess(const std::string& a, const std::string& b);

// The sort key of a realm row: its path (after the first ':', leading blanks skipped, up to the
// next ':' or the end) padded with blanks to 512 characters, then the row itself; a row without
// ':' has 512 blanks before it.
std::string RealmSortKey(const std::string& row);

// The rows sorted by key, descending or ascending; every row stays whole.
std::vector<std::string> SortRealmRows(std::vector<std::string> rows, bool descending);

}  // namespace options_access
