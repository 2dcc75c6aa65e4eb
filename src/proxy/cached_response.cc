// The answers sent from the proxy cache: a cached response, a client's range of an
// interrupted copy, and a folder's redirect.
#include "proxy/cached_response.h"

#include <algorithm>

#include "http_text/error_page.h"
#include "http_text/http_date.h"
#include "platform/win32/files.h"
#include "proxy/request_rewrite.h"
#include "server/client_connection.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/socket_io.h"

namespace proxy {
namespace {

// Sends the proxy's cache answers over the client socket, counting a send as good only when the
// whole text went out. Cached bodies go through one loop that reads the file block by block. The
// range answer sends its own header first, then enters that loop with an empty header and an
// offset past the cached one. The folder redirect is built whole in memory, since its body's size
// must be known for the header.
constexpr DWORD kCacheReadSize = 8192;

bool SendText(server::Request& r, std::string_view text) {
  return r.window.Io().SendAll(r.conn.link.Socket, text.data(), static_cast<int>(text.size()), 0) ==
         static_cast<int>(text.size());
}

}  // namespace

// Both offsets count from the start of the file, so the cached header's size is already part of
// them. An empty `header` means it was sent before, and `closing` then changes nothing.
bool SendCachedFile(server::Request& r, HANDLE file, std::string header, std::int64_t bodyStart,
                    std::int64_t bodyEnd, bool headerOnly, bool closing) {
  if (!header.empty() && closing) AddHeaderLine(header, "Connection: close\r\n");
  if (headerOnly) return header.empty() || SendText(r, header);
  LONG high = static_cast<LONG>(bodyStart >> 32);
  // 0xFFFFFFFF is also a valid low half of a large offset, so only the last error tells a failed
  // seek.
  if (SetFilePointer(file, static_cast<LONG>(bodyStart & 0xFFFFFFFF), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != 0) {
    return false;
  }
  // The header goes out with the body's first block: a small send of its own would wait for
  // the client's delayed acknowledgement.
  std::string block = std::move(header);
  const std::size_t headerSize = block.size();
  std::int64_t left = bodyEnd < 0 ? INT64_MAX : bodyEnd - bodyStart;
  // With a 300-byte header and a body from 300 to 20300, the sends are 8492, 8192 and 3616 bytes.
  // An empty body reads nothing, but the header still goes out on the first pass.
  for (bool first = true;; first = false) {
    const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(left, kCacheReadSize));
    block.resize((first ? headerSize : 0) + want);
    DWORD read = 0;
    char* into = block.data() + (first ? headerSize : 0);
    if (want > 0 && !ReadFile(file, into, want, &read, nullptr)) return false;
    block.resize((first ? headerSize : 0) + read);
    if (!block.empty() && !SendText(r, block)) return false;
    left -= read;
    if (read == 0 || left <= 0) return true;
  }
}

bool SendCachedRange(server::Request& r, HANDLE file, std::string_view cachedHeader,
                     const ResumePlan& plan, bool headerOnly) {
  // The rest comes from the origin after this: the connection ends with the answer.
  std::string header = RangeHeaderFromCached(cachedHeader, plan);
  AddHeaderLine(header, "Connection: close\r\n");
  if (!SendText(r, header)) return false;
  if (headerOnly || plan.clientStart >= plan.cachedBodySize) return true;
  // `clientStart` counts within the body: behind a 300-byte cached header, 1000 becomes file
  // offset 1300.
  const std::int64_t start = static_cast<std::int64_t>(cachedHeader.size()) + plan.clientStart;
  return SendCachedFile(r, file, "", start, -1, false, true);
}

void SendDirectoryRedirect(server::Request& r, std::string_view request) {
  const bool japanese = r.conn.request.Japanese != 0;
  std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  // A line without a blank gives an empty URL here; an unbounded npos would make substr throw.
  std::string_view url = line.substr(std::min(line.find(' '), line.size()));
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  url = url.substr(0, url.find(' '));
  const std::string location = std::string(url) + "/";
  std::string body = server::texts::kRedirectStart.In(japanese);
  body += "<A HREF=\"";
  // The client chose this URL, so it is escaped for the page, while the Location line carries it
  // as sent.
  body += http_text::HtmlEscape(location);
  body += server::texts::kRedirectEnd.In(japanese);
  body += server::texts::kRedirectDetail.In(japanese);
  const shell::Settings& s = r.settings;
  std::string answer = (s.HttpVersionProxy >= 101 ? "HTTP/1.1" : "HTTP/1.0");
  answer += " 302 Found\r\nMIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: ";
  answer += http_text::FormatHeaderDate(r.now);
  answer += "\r\nLocation: " + location + "\r\nContent-Type: text/html\r\nContent-Length: ";
  answer += std::to_string(body.size()) + "\r\n";
  if (r.conn.link.bPersistent != 1) answer += "Connection: close\r\n";
  answer += "\r\n" + body;
  SendText(r, answer);
}

}  // namespace proxy
