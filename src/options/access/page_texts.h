// Texts the proxy and gateway pages share: their questions, printf formats of the system's own
// texts with the values a person typed as arguments (never as the format), and the lists that a
// dialog shows one item a line and the settings keep joined by ", ".
#pragma once

#include <string>

namespace options_access {

[[gnu::format(printf, 1, 2)]] std::string QuestionText(const char* format, ...);

// "a, b" as "a\r\nb" and back (a multi-line edit's line ends are CR LF).
std::string ListAsLines(const std::string& list);
std::string LinesAsList(const std::string& lines);

}  // namespace options_access
