// The rows of a folder's listing: one line per file or folder with its link, its size and its
// last-write time, and the order in which the rows are listed.
//
// A row has two forms. Its key is the line as the listing has always compared it: a first
// character that sorts folders before files ("  " for a folder, "- " for a file), the link with
// each blank as "%20" and the name as they stand. Its text is the line that is sent, without that
// first character, with the link percent-encoded and the name HTML-escaped, so that a file name
// can neither break its link nor put markup into the page. Rows are ordered and compared by key,
// so the escaping never changes the order. Its name is the entry's name as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/find_file.h"

namespace dynamic {

struct IndexRow {
  std::string key;
  std::string text;
  std::string name;
};

// The row of one entry, named `name` (the entry's own name when empty): a folder as
// "<name>/ Directory", a file with its size in kB (0 for an empty file, else size / 1000 + 1) or,
// from 4 GB on, in MB (size / 1000000 + 1); then its last-write time in local time. Names up to
// 31 characters are padded with blanks so that the columns line up.
IndexRow FormatIndexRow(const WIN32_FIND_DATA& entry, std::string_view name = {});

// The link of a name: blanks as "%20", and as %XX every byte but letters, digits and
// "-._~!$()*+,;=:@/" (so '"', '<', '&', '#', '?', '%', control bytes and both bytes of a
// Shift_JIS character are escaped; this server decodes them back).
std::string IndexLink(std::string_view name);

// The orders of the listing: byte by byte on the keys (folders first, each group by its link),
// and the same reversed.
bool CompareRows(const IndexRow& a, const IndexRow& b);
bool CompareRowsReverse(const IndexRow& a, const IndexRow& b);

// Two texts that are the same but for the letter case of their ASCII letters (a Shift_JIS
// character's second byte compared as it stands on a Japanese system).
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace dynamic
