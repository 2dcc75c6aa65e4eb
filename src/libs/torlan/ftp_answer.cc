// The HTTP answers of the FTP fetch: status lines, the common header lines, and the error pages
// in English or Japanese.
#include "libs/torlan/ftp_answer.h"

#include "libs/torlan/ftp_japanese_texts.h"
#include "libs/torlan/ftp_url.h"
#include "libs/torlan/http_dates.h"
#include "text/ascii.h"

namespace torlan {
namespace {

// Builds HTTP/1.0 answers as strings and leaves the sending to the FTP fetch. Each starts with a
// status line and CommonLines, followed by the lines of its own kind. The redirect and error pages
// finish in WithBody, which adds type and length, closes the header block and appends the page, so
// any extra header has to be added before that call. OkHeader and NotModifiedAnswer close the
// block themselves and carry no body.
std::string StatusLine(int status, std::string_view reason) {
  return "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
}

// The header text goes in unchanged with Date right behind it, so it must be empty or end with a
// line end. It must not hold a blank line: that would end the block early, and FtpFetch::FromCache
// takes the first one as the start of a cached body.
std::string CommonLines(const FtpAnswerText& t) {
  return std::string(t.headerText) + "Date: " + FormatHttpDate(std::time(nullptr)) + "\r\n";
}

std::string WithBody(std::string head, std::string_view body, bool english) {
  head += english ? "Content-Type: text/html\r\n" : "Content-Type: text/html; charset=Shift_JIS\r\n";
  // The length counts bytes, not characters, which differ in Shift_JIS. Nothing is converted here,
  // so the body must already be in the charset named above.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  head += body;
  return head;
}

}  // namespace

std::string_view ContentTypeOf(std::string_view name) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},           {"txt", "text/plain"},
      {"css", "text/css"},         {"js", "text/javascript"},      {"json", "application/json"},
      {"xml", "text/xml"},         {"gif", "image/gif"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"png", "image/png"},           {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},  {"zip", "application/zip"},     {"gz", "application/gzip"},
      {"tgz", "application/gzip"}, {"tar", "application/x-tar"},   {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},        {"iso", "application/octet-stream"},
  };
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // Only a dot in the last segment counts: "a.d/readme" has its dot at 1 and its slash at 3 and
  // gets the default type, while "x.tar.gz" gives "gz" and so application/gzip.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string extension = ascii::Lowered(name.substr(dot + 1));
    for (const auto& entry : kTypes)
      if (extension == entry.extension) return entry.type;
  }
  return "application/octet-stream";
}

std::string OkHeader(const FtpAnswerText& t, std::string_view contentType, std::int64_t length,
                     std::time_t lastModified) {
  std::string head = StatusLine(200, "OK") + CommonLines(t);
  head += "Content-Type: " + std::string(contentType) + "\r\n";
  // Zero is a known length and is written. A negative one, which FtpFetch::File passes when SIZE
  // gave no number, drops the line, and the close of the connection then marks the body's end.
  if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (lastModified != 0) head += "Last-Modified: " + FormatHttpDate(lastModified) + "\r\n";
  head += "\r\n";
  return head;
}

std::string NotModifiedAnswer(const FtpAnswerText& t) {
  return StatusLine(304, "Not Modified") + CommonLines(t) + "\r\n";
}

std::string RedirectAnswer(const FtpAnswerText& t, std::string_view location) {
  // Escaping is for the page alone; the Location header carries the value as given, so it must
  // already be a valid single-line one.
  const std::string href = HtmlEscape(location);
  std::string body;
  if (t.english) {
    body = "<H1>Redirection</H1>\nThis document can be found\n<A HREF=\"" + href +
           "\">elsewhere.</A><P>You see this Message because your browser doesn't support automatic "
           "redirection handling.<P>";
  } else {
    body = std::string(ja::kRedirectStart) + "<A HREF=\"" + href + "\">" +
           ja::kRedirectEnd;
  }
  std::string head = StatusLine(302, "Found") + CommonLines(t);
  head += "Location: " + std::string(location) + "\r\n";
  return WithBody(std::move(head), body, t.english);
}

std::string ErrorAnswer(const FtpAnswerText& t, int status, std::string_view shownUrl,
                        std::string_view serverText, std::string_view host) {
  std::string reason, title;
  // The reason stays English because it goes into the status line; only the title follows the
  // client's language. Another status keeps its number but gets the 502 wording.
  switch (status) {
    case 400: reason = "Bad Request"; title = t.english ? "Bad Request" : ja::kBadRequest; break;
    case 401: reason = "Unauthorized"; title = t.english ? "Login Required" : ja::kLoginRequired; break;
    case 404: reason = "Not Found"; title = t.english ? "Not Found" : ja::kNotFound; break;
    default: reason = "Bad Gateway"; title = t.english ? "FTP Server Error" : ja::kServerError; break;
  }
  std::string body = "<HTML><HEAD><TITLE>" + std::to_string(status) + " " + title + "</TITLE></HEAD>\n<BODY><H1>" +
                     title + "</H1>\n" + HtmlEscape(shownUrl) + "<P>\n";
  if (!serverText.empty()) body += "<PRE>" + HtmlEscape(serverText) + "</PRE>\n";
  body += "</BODY></HTML>\n";
  std::string head = StatusLine(status, reason) + CommonLines(t);
  if (status == 401) {
    std::string realm;
    // The realm is a quoted string, which a quote would end and a backslash would escape, so both
    // are dropped from the host.
    for (char c : host)
      if (c != '"' && c != '\\') realm.push_back(c);
    head += "WWW-Authenticate: Basic realm=\"FTP " + realm + "\"\r\n";
  }
  return WithBody(std::move(head), body, t.english);
}

}  // namespace torlan
