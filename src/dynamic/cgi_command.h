// The command of a program run, kept as an argument array and never handed to a shell: the
// interpreter's words (an association's program, or a script's "#!" line), the script path as
// one argument (so a folder with blanks needs no quotes, and no word of a query can ever join
// it), and the arguments (the words of a query, or an image map's map file and output name),
// each one argument as it stands: a ';', '|', '`', '$', quote or '-' in a query is a character
// of an argument to the script, after the script's path, never text of a shell or an option of
// the interpreter. The command's text, for the process log and the length limit, joins the words
// with blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"

namespace dynamic {

// The longest command a query's words may make.
inline constexpr std::size_t kCommandMax = 1022;

struct CgiCommand {
  std::vector<std::string> interpreter;  // empty: the script runs itself
  std::string script;
  std::vector<std::string> arguments;

  // The words as the program receives them: interpreter, script, arguments.
  std::vector<std::string> Argv() const;
  // The words joined by blanks; a word that holds a blank stands in double quotes.
  std::string Text() const;
};

// An association's program text as words: blanks and tabs separate words outside double quotes;
// double quotes group and are dropped ("\"/opt/my php/php-cgi\" -d x=1" is three words).
std::vector<std::string> SplitProgramWords(std::string_view text);

// A query without '=' as the arguments of a command whose text is `commandLength` characters
// long so far: every '+' is a blank, and so is every '|' and '&' that is not the second byte of
// a Shift_JIS character; the query is cut so that the command with a blank and the arguments
// stays within kCommandMax characters; the arguments are its words between blanks.
std::vector<std::string> QueryArguments(std::string_view query, std::size_t commandLength);

// What the first bytes of a script say about how it runs (read with the row's bits 8 and 0x10).
struct ScriptType {
  // An executable file (ELF, the executables this system runs; or "MZ", which it cannot run and
  // which then fails as any program that does not start) with bit 0x10: it runs itself.
  bool executable = false;
  // With bit 8, the interpreter words of its "#!" line; empty when there is none.
  std::vector<std::string> interpreter;
};
ScriptType CheckScriptType(const std::string& scriptPath, DWORD attrs);

// Whether the script's first line is a "#!" line that names PerlIS.
bool IsPerlIsShebang(const std::string& scriptPath);

}  // namespace dynamic
