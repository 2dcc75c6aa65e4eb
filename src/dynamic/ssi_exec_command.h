// The command of an #exec in a page with includes, before it runs: the URL of its program, the
// PATH_INFO after a ".dll", the working folder of an #exec cgi and the query that becomes its
// arguments. A command's '/' stay as they stand (this system's folders and a command's switches
// use the same character), and a shell's "$NAME" is left to the shell that runs an #exec cmd.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dynamic {

// The file of a URL for the page's host; empty when nothing maps it.
using UrlToFile = std::function<std::string(std::string_view url)>;

// The command's first word: leading blanks skipped, up to a blank, '?' or the end.
std::string_view SsiCommandWord(std::string_view command);

// The URL of the command's program: its first word when that begins with '/', else the page
// URL's folder (up to its last '/', empty without one), '/' and the word.
std::string SsiCommandUrl(std::string_view command, std::string_view pageUrl);

// A command naming an extension's library with more path after it ("/x/y.dll/more?q"): the text
// after ".dll" is PATH_INFO (a '?' part of it goes back onto the command), the command ends
// after ".dll", and PATH_TRANSLATED is the file of PATH_INFO. Both empty otherwise.
struct DllPathInfo {
  std::string pathInfo;
  std::string pathTranslated;
};
DllPathInfo SsiDllPathInfo(std::string& command, const UrlToFile& fileOf);

// The working folder of an #exec cgi, and its command made relative to it. The folder part of
// the command's first word decides: one that begins with '/' is a URL folder (its file through
// the CGI aliases and the host's mapping), another is taken from the page's folder, each leading
// "../" one level up; the command then keeps the file name alone, or with "../" the working
// folder, '/' and the file name. A command without a folder part runs in the page's folder.
// `documentRoot` stands where no folder is found.
std::string SsiCgiWorkFolder(std::string& command, std::string_view pageFolder,
                             std::string_view documentRoot, const UrlToFile& fileOf);

// The query of an #exec cgi's command ("x.cgi?a+b"): the text after its '?'. A query with '='
// is cut off the command; any other stays on it as arguments, the '?' and every '+' after it
// blanks. None when the command has no '?'.
std::optional<std::string> SsiQueryToArgs(std::string& command);

}  // namespace dynamic
