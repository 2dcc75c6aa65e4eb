// Status lines and pages of the answers that are not documents.
#include "server/answer.h"

#include <cstdio>

#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/url_decoding.h"
#include "server/url_mapping.h"
#include "text/ascii.h"

namespace server {

// Builds answers that are not documents and leaves their status, header and page in the request.
// Refuse and SetRedirect both end in SetAnswer, which starts the header afresh from the status
// line and has the page built from message and detail texts. The wording follows the request's
// language flag. The helpers beside them map a URL to a file or an extension and escape text for
// logs and headers.
const char* ServerProtocol(const shell::Settings& settings) {
  return settings.HttpVersionHttp >= 101 ? "HTTP/1.1" : "HTTP/1.0";
}

// The format must take exactly one string, the protocol. A line longer than 255 characters is cut.
std::string StatusLine(const shell::Settings& settings, const char* format) {
  char line[256];
  std::snprintf(line, sizeof line, format, ServerProtocol(settings));
  // The header lines that follow fit mostly in the room reserved here, without a regrowth.
  std::string header;
  header.reserve(512);
  header.assign(line);
  return header;
}

// Replaces the whole header, so further header lines have to be appended after this call.
void SetAnswer(Request& r, int status, const char* statusLineFormat, std::string_view message,
               std::string_view detail) {
  r.status = status;
  r.header = StatusLine(r.settings, statusLineFormat);
  r.body = http_text::BuildErrorPage(status, message, detail, r.window.ShowServer != 0);
}

void SetAnswer(Request& r, int status, const char* statusLineFormat,
               const shell::LocalText& message, const shell::LocalText* detail) {
  const bool japanese = r.conn.request.Japanese != 0;
  SetAnswer(r, status, statusLineFormat, message.In(japanese),
            detail != nullptr ? std::string_view(detail->In(japanese)) : std::string_view());
}

// Hands the status back so that a caller can set the answer and return it in one statement.
int Refuse(Request& r, int status, const char* statusLineFormat, const shell::LocalText& message,
           const shell::LocalText* detail) {
  SetAnswer(r, status, statusLineFormat, message, detail);
  return status;
}

// Empty when the URL maps to no path.
std::string FileOfUrl(const Request& r, std::string_view url) {
  std::string path;
  if (MapUrlToPath(url, path, nullptr, r.settings, r.conn.request.VHostIndex) == std::string::npos)
    return {};
  CollapseBackslashes(path);
  return path;
}

std::string UrlExtension(const Request& r, std::string_view url) {
  // One result is remembered per request; asking for another URL replaces it. The key is an own
  // copy of the URL, as the caller's view may not live as long as the request.
  if (!r.knownExtension || r.knownExtension->url != url) {
    r.knownExtension = Request::KnownExtension{
        std::string(url), http_text::GetUrlExtension(url, AssociatedExtensions(r.settings))};
  }
  return r.knownExtension->extension;
}

namespace {

// The text with every byte that `escaped` picks written as %XX.
template <typename Picks>
std::string PercentEscape(std::string_view text, Picks escaped) {
  std::string out;
  out.reserve(text.size());
  // The byte must be unsigned: as a negative char, 0xE9 would index outside the digit table
  // instead of giving "%E9".
  for (unsigned char c : text) {
    if (escaped(c)) {
      out += '%';
      out += ascii::kUpperHexDigits[c >> 4];
      out += ascii::kUpperHexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// Control characters such as line breaks become %0D and %0A, which keeps the text on one log line.
// Bytes from 0x80 up stay readable, and '%' itself is not escaped.
std::string EscapeForLog(std::string_view text) {
  return PercentEscape(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// '%' is left alone so that a URL already escaped is not escaped twice.
std::string EscapeUrlForHeader(std::string_view url) {
  return PercentEscape(
      url, [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '"' || c >= 0x80; });
}

void SetRedirect(Request& r, std::string_view target) {
  const bool japanese = r.conn.request.Japanese != 0;
  // The escaped target is kept in filePath, and the link is made from that same text. It still
  // needs HtmlEscape there, because a '&' in a query passes the URL escaping unchanged.
  r.filePath = EscapeUrlForHeader(target);
  std::string message = texts::kRedirectStart.In(japanese);
  message += "<A HREF=\"";
  message += http_text::HtmlEscape(r.filePath);
  message += texts::kRedirectEnd.In(japanese);
  SetAnswer(r, 302, kStatusFound, message, texts::kRedirectDetail.In(japanese));
}

}  // namespace server
