// What an ftp:// request asks for, read from its text: the URL's parts decoded, the credentials
// to log in with, and the request's conditions. A user name, password or path that would put a
// line end (or a zero byte) into an FTP command is refused here, never sent.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace torlan {

struct FtpUrl {
  std::string method;     // "GET", "HEAD"...
  std::string shownUrl;   // the URL without its password, for pages: ftp://user@host:port/path
  std::string host;       // the host as the URL names it, with its port when it has one
  std::string user;
  std::string password;
  bool passwordGiven = false;  // a password came with the request (URL or Authorization)
  bool passwordInUrl = false;  // ... in the URL itself, which a page must then never repeat
  std::string path;       // decoded, relative to the login folder; "" is that folder
  bool folder = false;    // the URL ends with '/' (or names no path): a listing
  std::string lastSegment;  // the path's last part as the URL spells it (for a relative link)
  std::time_t ifModifiedSince = 0;  // 0 when the request has none
};

enum class FtpUrlProblem { kNone, kNotFtp, kLineEndInside };

// Reads the request. Credentials: the URL's user information, else a Basic Authorization
// header, else the defaults given (an empty default user is "anonymous").
FtpUrlProblem ReadFtpRequest(std::string_view request, std::string_view defaultUser,
                             std::string_view defaultPassword, FtpUrl* url);

// Helpers shared with the listing and the answers.
std::string PercentDecode(std::string_view text);
// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::string_view text);
std::string HtmlEscape(std::string_view text);
// The value of the first header named `name` (letter case ignored), trimmed; "" when absent.
std::string HeaderValue(std::string_view request, std::string_view name);

}  // namespace torlan
