// The list and line forms.
#include "options/access/page_texts.h"

namespace options_access {

namespace {

// Converts address lists between the joined and the one-per-line form by replacing separators.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement is not scanned again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string ListAsLines(const std::string& list) { return ReplaceAll(list, ", ", "\r\n"); }

std::string LinesAsList(const std::string& lines) { return ReplaceAll(lines, "\r\n", ", "); }

}  // namespace options_access
