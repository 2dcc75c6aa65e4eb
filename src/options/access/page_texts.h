// Texts the proxy and gateway pages share: the lists that a dialog shows one item a line and the
// settings keep joined by ", " (their questions are options::FormatText's).
#pragma once

#include <string>

namespace options_access {

// "a, b" as "a\r\nb" and back (a multi-line edit's line ends are CR LF).
std::string ListAsLines(const std::string& list);
std::string LinesAsList(const std::string& lines);

}  // namespace options_access
