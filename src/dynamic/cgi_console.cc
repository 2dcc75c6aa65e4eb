// The console screen model of a run's standard error.
#include "dynamic/cgi_console.h"

namespace dynamic {

// Replays a program's error text onto a fixed grid of characters, which ConsoleText then flattens
// into a single line of text.
std::vector<std::string> ConsoleScreen(std::string_view text) {
  std::vector<std::string> screen(kConsoleRows, std::string(kConsoleColumns, ' '));
  int row = 0;
  int column = 0;
  for (char c : text) {
    if (row >= kConsoleRows) break;
    if (c == '\n') {
      ++row;
      column = 0;
      continue;
    }
    if (c == '\r') {
      column = 0;
      continue;
    }
    if (c == '\t') {
      column = (column / 8 + 1) * 8;
      if (column >= kConsoleColumns) {
        ++row;
        column = 0;
      }
      continue;
    }
    // The wrap waits for the next character, so a full row of 80 followed by a line feed leaves no
    // empty row.
    if (column >= kConsoleColumns) {
      ++row;
      column = 0;
      if (row >= kConsoleRows) break;
    }
    screen[static_cast<std::size_t>(row)][static_cast<std::size_t>(column++)] = c;
  }
  return screen;
}

std::string ConsoleText(const std::vector<std::string>& screen) {
  std::string text;
  for (const std::string& row : screen) {
    for (char c : row) {
      // Blanks merge across row ends too, so an untouched screen becomes one blank, not an empty
      // text.
      if (c == ' ' && !text.empty() && text.back() == ' ') continue;
      text += c;
    }
  }
  return text;
}

}  // namespace dynamic
