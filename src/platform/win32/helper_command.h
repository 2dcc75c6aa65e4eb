// The command line of one program start as the server writes it into "cmdline0", and as the
// helper reads it: every argument between double quotes (a quote or backslash inside escaped
// with a backslash), then the redirections as bare words, `< "file"` for standard input and
// `> "file"` for standard output. A '<' or '>' inside quotes is an argument like any other, so
// nothing a request brings can become a redirection. No shell ever reads this line, except for a
// page's #exec cmd, whose text the server marks by naming the shell in "cmdname0": the helper then
// hands the whole line to that shell with -c.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

struct HelperCommand {
  std::vector<std::string> argv;
  std::string input;   // standard input's file, or empty
  std::string output;  // standard output's file, or empty
};

// The line written for `command`.
std::string FormatHelperCommand(const HelperCommand& command);

// Null when the line breaks the rules (an open quote, a redirection without its file, a word
// that is neither quoted nor a redirection, no program).
std::optional<HelperCommand> ParseHelperCommand(std::string_view line);

}  // namespace win32
