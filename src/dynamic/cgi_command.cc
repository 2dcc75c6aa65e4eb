// The command words of a program run and the script's first bytes.
#include "dynamic/cgi_command.h"

#include "dynamic/prog_associations.h"
#include "platform/win32/files.h"
#include "server/ansi_scan.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

// Builds the argument array of a program run from association text, a script's "#!" line and a
// query. FirstBytes reads the start of the script, from which CheckScriptType and IsPerlIsShebang
// decide how it runs. SplitProgramWords honours double quotes, while BlankWords, used for "#!"
// lines and queries, does not. Argv fixes the order of the words, and Text joins the same words
// into one string, whose length QueryArguments takes as its starting point.
constexpr DWORD kHeadBytes = 1024;

// Up to 1024 bytes from the file's start; empty when it cannot be read.
std::string FirstBytes(const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(kHeadBytes, '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), kHeadBytes, &read, nullptr)) read = 0;
  CloseHandle(file);
  // A shorter file gives a shorter string and a failed read an empty one, so callers must check
  // the size before they look at the bytes.
  bytes.resize(read);
  return bytes;
}

// The text after "#!" up to the line's end, leading blanks and tabs skipped.
std::string ShebangText(std::string_view head) {
  // The caller must have found "#!" first. "#! /usr/bin/perl -w" gives "/usr/bin/perl -w"; a line
  // that runs past the bytes read is cut there.
  std::string_view rest = head.substr(2);
  while (!rest.empty() && ascii::IsBlank(rest.front())) rest.remove_prefix(1);
  return std::string(rest.substr(0, rest.find_first_of("\r\n")));
}

std::vector<std::string> BlankWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && ascii::IsBlank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !ascii::IsBlank(text[at])) ++at;
    // Trailing blanks leave start at the end of the text, which must not add an empty word.
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

}  // namespace

std::vector<std::string> CgiCommand::Argv() const {
  std::vector<std::string> argv = interpreter;
  argv.push_back(script);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

std::string CgiCommand::Text() const {
  std::string text;
  for (const std::string& word : Argv()) {
    if (!text.empty()) text += ' ';
    // The quotes only keep the words apart for a reader; Argv passes the word without them.
    if (word.find(' ') != std::string::npos) {
      text += '"' + word + '"';
    } else {
      text += word;
    }
  }
  return text;
}

std::vector<std::string> SplitProgramWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone opens a word, so "" yields an empty argument instead of vanishing.
      inWord = true;
    } else if (ascii::IsBlank(c) && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> QueryArguments(std::string_view query, std::size_t commandLength) {
  // A command of 100 characters leaves 921 for the query, one being kept for the blank. From 1021
  // on there is no room, and the test keeps the unsigned subtraction from wrapping.
  const std::size_t room = commandLength + 1 >= kCommandMax ? 0 : kCommandMax - commandLength - 1;
  std::string text(query.substr(0, room));
  // A cut must not leave half a character.
  const server::AnsiScan scan;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = scan.Next(text, end);
    // The next character would end beyond the cut, so end stays behind the last whole one.
    if (next > text.size()) break;
    end = next;
  }
  text.resize(end);
  for (std::size_t i = 0; i < text.size(); i = scan.Next(text, i)) {
    if (text[i] == '+' || text[i] == '|' || text[i] == '&') text[i] = ' ';
  }
  return BlankWords(text);
}

ScriptType CheckScriptType(const std::string& scriptPath, DWORD attrs) {
  ScriptType type;
  if ((attrs & (kProgShebang | kProgCheckExe)) == 0) return type;
  const std::string head = FirstBytes(scriptPath);
  if (head.size() < 4) return type;
  // Tested before "#!", so an executable returns without interpreter words.
  if ((attrs & kProgCheckExe) != 0 && (head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "MZ") == 0)) {
    type.executable = true;
    return type;
  }
  if ((attrs & kProgShebang) != 0 && head.compare(0, 2, "#!") == 0)
    type.interpreter = BlankWords(ShebangText(head));
  return type;
}

bool IsPerlIsShebang(const std::string& scriptPath) {
  const std::string head = FirstBytes(scriptPath);
  if (head.size() <= 3 || head.compare(0, 2, "MZ") == 0 || head.compare(0, 2, "#!") != 0)
    return false;
  // The name may stand anywhere in the line, in any letter case, as part of a path too.
  return ascii::Lowered(ShebangText(head)).find("perlis") != std::string::npos;
}

}  // namespace dynamic
