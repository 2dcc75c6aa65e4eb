// The Windows argument-splitting rules over bytes in the ANSI code page.
#include "platform/win32/command_line.h"

#include "platform/win32/text_cp932.h"
#include "text/ascii.h"

namespace win32 {
namespace {


// Bytes of the character at i: two for a CP932 lead and trail byte, otherwise one.
std::size_t CharAt(std::string_view line, std::size_t i, bool cp932) {
  return cp932 ? cp932::CharLength(line, i) : 1;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  const bool cp932 = cp932::AnsiIsCp932();
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size() && ascii::IsBlank(line[i])) ++i;
  if (i == line.size()) return args;

  // The program name: no escapes, a quote only delimits.
  std::string program;
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && ascii::IsBlank(c)) break;
    std::size_t n = CharAt(line, i, cp932);
    program.append(line.substr(i, n));
    i += n;
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && ascii::IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string arg;
    quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++run, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && ascii::IsBlank(c)) break;
      std::size_t n = CharAt(line, i, cp932);
      arg.append(line.substr(i, n));
      i += n;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace win32
