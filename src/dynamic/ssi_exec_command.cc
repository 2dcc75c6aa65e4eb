// The command of an #exec.
#include "dynamic/ssi_exec_command.h"

#include "server/url_decoding.h"

namespace dynamic {
namespace {

// Splits the text of an #exec command into what a run needs: program word, URL, extra path,
// working folder and query. Only ' ' counts as a blank, and a command of blanks gives an empty
// word. SsiDllPathInfo, SsiCgiWorkFolder and SsiQueryToArgs rewrite the command they are given, so
// each sees what the one before left; the URL has to be read before the working folder is split
// off.
std::size_t WordStart(std::string_view command) {
  const std::size_t at = command.find_first_not_of(' ');
  return at == std::string_view::npos ? command.size() : at;
}

}  // namespace

std::string_view SsiCommandWord(std::string_view command) {
  const std::size_t from = WordStart(command);
  const std::size_t end = command.find_first_of(" ?", from);
  return command.substr(from, (end == std::string_view::npos ? command.size() : end) - from);
}

std::string SsiCommandUrl(std::string_view command, std::string_view pageUrl) {
  const std::string_view word = SsiCommandWord(command);
  if (!word.empty() && word.front() == '/') return std::string(word);
  const std::size_t slash = pageUrl.rfind('/');
  // "/a/b.shtml" with the word "x.cgi" gives "/a/x.cgi"; for a page directly under the root the
  // folder is empty and the result is "/x.cgi".
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : pageUrl.substr(0, slash);
  return std::string(folder) + "/" + std::string(word);
}

DllPathInfo SsiDllPathInfo(std::string& command, const UrlToFile& fileOf) {
  DllPathInfo info;
  const std::size_t dll = command.find(".dll/");
  if (dll == std::string::npos) return info;
  // Skips the four characters of ".dll" but not the slash, so "/x/y.dll/more?q" gives PATH_INFO
  // "/more" and leaves the command "/x/y.dll?q".
  const std::size_t after = dll + 4;
  info.pathInfo = command.substr(after);
  std::string rest;
  if (const std::size_t query = info.pathInfo.find('?'); query != std::string::npos) {
    rest = info.pathInfo.substr(query);
    info.pathInfo.resize(query);
  }
  command = command.substr(0, after) + rest;
  info.pathTranslated = fileOf(info.pathInfo);
  server::CollapseBackslashes(info.pathTranslated);
  return info;
}

std::string SsiCgiWorkFolder(std::string& command, std::string_view pageFolder,
                             std::string_view documentRoot, const UrlToFile& fileOf) {
  const std::size_t from = WordStart(command);
  // word is a view into command, so command may be assigned only after the last use of word.
  // folderPart and rest are copies and outlive the change.
  const std::string_view word = SsiCommandWord(command);
  const std::size_t slash = word.rfind('/');
  if (slash == std::string_view::npos) return std::string(pageFolder);
  std::string folderPart(word.substr(0, slash));
  const std::string rest = command.substr(from + slash + 1);  // the file name and what follows
  std::string folder(documentRoot);
  if (word.front() == '/') {
    const std::string file = fileOf(folderPart.empty() ? "/" : folderPart);
    if (!file.empty()) folder = file;
    command = rest;
    return folder;
  }
  folder = std::string(pageFolder);
  bool climbed = false;
  // Only a whole ".." step counts; a folder named "..x" does not climb. From "/www/a/b",
  // "../cgi/x.cgi y" gives the folder "/www/a/cgi" and the command "/www/a/cgi/x.cgi y".
  while (folderPart.rfind("..", 0) == 0 && (folderPart.size() == 2 || folderPart[2] == '/')) {
    climbed = true;
    const std::size_t up = folder.rfind('/');
    // At the top the slash is kept, so further steps up stay at "/".
    if (up != std::string::npos) folder.resize(up == 0 ? 1 : up);
    folderPart.erase(0, folderPart.size() == 2 ? 2 : 3);
  }
  if (!folderPart.empty()) folder += (folder.empty() || folder.back() != '/' ? "/" : "") + folderPart;
  command = climbed ? folder + (folder.back() == '/' ? "" : "/") + rest : rest;
  return folder;
}

std::optional<std::string> SsiQueryToArgs(std::string& command) {
  const std::size_t mark = command.find('?');
  if (mark == std::string::npos) return std::nullopt;
  // Copied before the loop below puts blanks into the command: "x.cgi?a+b" returns "a+b" and
  // leaves "x.cgi a b", while "x.cgi?a=1" returns "a=1" and leaves "x.cgi".
  std::string query = command.substr(mark + 1);
  if (query.find('=') != std::string::npos) {
    command.resize(mark);
    return query;
  }
  for (std::size_t i = mark; i < command.size(); ++i) {
    if (command[i] == '?' || command[i] == '+') command[i] = ' ';
  }
  return query;
}

}  // namespace dynamic
