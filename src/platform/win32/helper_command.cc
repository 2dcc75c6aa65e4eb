// The helper's command line.
#include "platform/win32/helper_command.h"

namespace win32 {
namespace {

// Turns a program start into one line of text and back. AppendQuoted escapes quotes and
// backslashes, so a"b is written as "a\"b", and ParseHelperCommand undoes this. A formatted
// command parses back to the same fields as long as argv is not empty.
void AppendQuoted(std::string& line, const std::string& word) {
  if (!line.empty()) line += ' ';
  line += '"';
  for (char ch : word) {
    if (ch == '"' || ch == '\\') line += '\\';
    line += ch;
  }
  line += '"';
}

}  // namespace

std::string FormatHelperCommand(const HelperCommand& command) {
  std::string line;
  for (const std::string& word : command.argv) AppendQuoted(line, word);
  if (!command.input.empty()) {
    line += " <";
    AppendQuoted(line, command.input);
  }
  if (!command.output.empty()) {
    line += " >";
    AppendQuoted(line, command.output);
  }
  return line;
}

std::optional<HelperCommand> ParseHelperCommand(std::string_view line) {
  HelperCommand command;
  // Points at the field the next quoted word fills; null means that word is an argument.
  std::string* redirect = nullptr;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    if (line[at] == '<' || line[at] == '>') {
      if (redirect != nullptr) return std::nullopt;
      redirect = line[at] == '<' ? &command.input : &command.output;
      ++at;
      continue;
    }
    if (line[at] != '"') return std::nullopt;
    std::string word;
    for (++at;; ++at) {
      if (at == line.size()) return std::nullopt;
      // The byte after a backslash is taken as it is, so an escaped quote doesn't end the word.
      if (line[at] == '\\' && at + 1 < line.size()) {
        word += line[++at];
      } else if (line[at] == '"') {
        ++at;
        break;
      } else {
        word += line[at];
      }
    }
    if (redirect != nullptr) {
      *redirect = word;
      redirect = nullptr;
    } else if (!command.input.empty() || !command.output.empty()) {
      return std::nullopt;  // arguments come before the redirections
    } else {
      command.argv.push_back(word);
    }
  }
  // Catches a line that ends right after '<' or '>'.
  if (redirect != nullptr || command.argv.empty()) return std::nullopt;
  return command;
}

}  // namespace win32
