// An ftp:// request read from its text: the URL's parts, the credentials and the conditions.
#include "libs/torlan/ftp_url.h"

#include <cstdint>

#include "libs/torlan/http_dates.h"
#include "text/ascii.h"
#include "text/base64.h"

namespace torlan {
namespace {

bool HasLineEnd(std::string_view text) {
  // The explicit length 3 keeps the zero byte in the set; taken as a plain C string, the set would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it stays as it is, so "100%" comes back unchanged.
    // Decoded bytes are not read again: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && ascii::HexValue(text[i + 1]) >= 0 && ascii::HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(ascii::HexValue(text[i + 1]) * 16 + ascii::HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Without the cast, a byte such as 0x82 could be a negative char, and `u >> 4` would index
    // before the start of the digit table. Here it gives "%82".
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(ascii::kUpperHexDigits[u >> 4]);
      out.push_back(ascii::kUpperHexDigits[u & 15]);
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // One pass over the input, so the '&' of an entity just written is never escaped itself. Both
  // quote marks are covered, which lets the result stand inside an attribute value.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string HeaderValue(std::string_view request, std::string_view name) {
  // The search begins at the first line feed, which skips the request line.
  std::size_t at = request.find('\n');
  while (at != std::string_view::npos && at + 1 < request.size()) {
    const std::size_t start = at + 1;
    const std::size_t end = std::min(request.find('\n', start), request.size());
    std::string_view line = request.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line ends the header block
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii::EqualsIgnoringCase(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
    // `end` is the line feed before the next line, or the request's size after the last line,
    // which ends the loop.
    at = end;
  }
  return "";
}

FtpUrlProblem ReadFtpRequest(std::string_view request, std::string_view defaultUser,
                             std::string_view defaultPassword, FtpUrl* url) {
  // Only the first line is read here; the headers are looked up later from the whole `request`.
  const std::string_view line = request.substr(0, std::min(request.find_first_of("\r\n"), request.size()));
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return FtpUrlProblem::kNotFtp;
  url->method = std::string(line.substr(0, blank));
  std::string_view target = line.substr(blank + 1);
  while (!target.empty() && target.front() == ' ') target.remove_prefix(1);
  target = target.substr(0, std::min(target.find(' '), target.size()));
  if (target.size() < 6 || !ascii::EqualsIgnoringCase(target.substr(0, 6), "ftp://")) return FtpUrlProblem::kNotFtp;
  std::string_view rest = target.substr(6);
  // A fragment never names a file; the ";type=" suffix of an ftp URL is not ours to honour.
  rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
  // The authority ends at the first slash, so an '@' further on in the path is not taken for the
  // end of the user information.
  const std::size_t slash = std::min(rest.find('/'), rest.size());
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  path = path.substr(0, std::min(path.find(';'), path.size()));
  path = path.substr(0, std::min(path.find('?'), path.size()));

  bool userInUrl = false;
  // The last '@' parts the user information from the host, and the first ':' parts user from
  // password: "a@b:c@host" gives user "a@b", password "c" and host "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t colon = info.find(':');
    // Decoding comes after the split, so an encoded %3A or %40 belongs to the name and does not
    // act as a delimiter.
    url->user = PercentDecode(info.substr(0, colon));
    userInUrl = true;
    if (colon != std::string_view::npos) {
      url->password = PercentDecode(info.substr(colon + 1));
      url->passwordGiven = true;
      url->passwordInUrl = true;
    }
  }
  url->host = std::string(authority);
  if (url->host.empty()) return FtpUrlProblem::kNotFtp;
  // The header is consulted unless the URL gave a password too; "user:@host" counts as giving one,
  // though it is empty.
  if (!userInUrl || !url->passwordGiven) {
    const std::string authorization = HeaderValue(request, "Authorization");
    if (authorization.size() > 6 && ascii::StartsWithIgnoringCase(authorization, "Basic ")) {
      const std::string pair = base64::Decode(std::string_view(authorization).substr(6));
      const std::size_t colon = pair.find(':');
      // A user the URL names keeps its name; the header's password is for that user then.
      if (!userInUrl || pair.substr(0, colon) == url->user) {
        url->user = pair.substr(0, colon);
        url->password = colon == std::string::npos ? "" : pair.substr(colon + 1);
        url->passwordGiven = true;
        // From here on the flag means that a user has been settled, by URL or header, and it keeps
        // the defaults below from replacing it.
        userInUrl = true;
      }
    }
  }
  if (!userInUrl) {
    url->user = defaultUser.empty() ? "anonymous" : std::string(defaultUser);
    url->password = std::string(defaultPassword);
    url->passwordGiven = false;
  } else if (url->user.empty()) {
    url->user = "anonymous";
  }

  std::string_view encodedPath = path;
  // One leading slash is dropped, making the path relative to the login folder. A second one
  // stays: "//etc/x" gives "/etc/x".
  if (!encodedPath.empty() && encodedPath.front() == '/') encodedPath.remove_prefix(1);
  url->folder = encodedPath.empty() || encodedPath.back() == '/';
  url->path = PercentDecode(encodedPath);
  // For "pub/docs/" the path becomes "pub/docs" and `folder` alone records the slash. The empty
  // path has nothing to remove.
  if (url->folder && !url->path.empty()) url->path.pop_back();
  const std::size_t lastSlash = encodedPath.rfind('/');
  // Taken from the encoded text: "pub/a%20b" gives "a%20b" here while `path` holds "pub/a b". It
  // is empty for a folder.
  url->lastSegment = std::string(lastSlash == std::string_view::npos ? encodedPath : encodedPath.substr(lastSlash + 1));
  // This test must follow the decoding, since %0D%0A becomes a line end only then. It covers the
  // default and header credentials as well.
  if (HasLineEnd(url->user) || HasLineEnd(url->password) || HasLineEnd(url->path))
    return FtpUrlProblem::kLineEndInside;

  url->shownUrl = "ftp://";
  // The user is shown only when the URL had an '@'; a name from the Authorization header or the
  // defaults stays off the page. The password is left out in every case.
  if (at != std::string_view::npos && !url->user.empty()) url->shownUrl += PercentEncode(url->user) + "@";
  url->shownUrl += url->host;
  url->shownUrl += path.empty() ? std::string("/") : std::string(path);
  const std::string since = HeaderValue(request, "If-Modified-Since");
  url->ifModifiedSince = since.empty() ? 0 : ParseHttpDate(since);
  return FtpUrlProblem::kNone;
}

}  // namespace torlan
