// printf into a string of the length it needs; the list and line forms.
#include "options/access/page_texts.h"

#include <cstdarg>
#include <cstdio>

namespace options_access {

std::string QuestionText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string ListAsLines(const std::string& list) { return ReplaceAll(list, ", ", "\r\n"); }

std::string LinesAsList(const std::string& lines) { return ReplaceAll(lines, "\r\n", ", "); }

}  // namespace options_access
