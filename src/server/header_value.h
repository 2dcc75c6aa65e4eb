// HeaderValue: one line of a parsed header block: its name in lower case, its value with any
// continuation lines joined on, and where the line and the value begin in the parsed text (valid
// only while that text stays unchanged).
#pragma once

#include <string>

namespace server {

struct HeaderValue {
  std::string Name;
  std::string Value;
  const char* LineStart = nullptr;
  const char* ValueStart = nullptr;  // null for a line without ':'
};

}  // namespace server
