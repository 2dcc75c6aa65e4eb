// The error answer: the header lines in their fixed order after the status line, the MSIE 5 rule
// for 500, the error-log line, the configured error documents, one send of header and page, and
// the answer's report. Then the error documents themselves: a program, a redirect to another
// server, or a file read in pieces (never mapped: a file cut short while mapped would kill the
// process).
#include "server/error_response.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "http_text/http_date.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "server/answer.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/response_writer.h"
#include "server/runtime_internal.h"
#include "server/url_mapping.h"
#include "shell/settings.h"

namespace server {
namespace {

// An error document's path is read up to this many characters.
constexpr std::size_t kDocumentPathMax = 1023;
// The piece of an error-document file read and sent at a time.
constexpr std::size_t kDocumentPiece = 64 * 1024;

int ThreadId() { return static_cast<int>(GetCurrentThreadId()); }
int SocketNumber(const ClientConnection& c) { return static_cast<int>(c.link.Socket.load()); }

void ErrorLog(Request& r, const char* line) { r.window.WriteErrorLog(line); }

// Sends all of `data`; after a failure the connection closes once this answer is done.
bool SendWhole(Request& r, std::string_view data) {
  ClientConnection& c = r.conn;
  const int length = static_cast<int>(data.size());
  if (r.window.SendAll(c.link.Socket, data.data(), length, 0) == length) return true;
  EndsConnection(c);
  return false;
}

// The error documents' sends go on after a failure, which they only note.
bool SendDocumentPart(Request& r, std::string_view data) {
  if (SendWhole(r, data)) return true;
  ErrorLine(r.window,
            "Error: Can't send error response header for Thread %d (ID = %d) with errorcode %d for "
            "socket %d\r\n",
            r.slot, ThreadId(), WSAGetLastError(), SocketNumber(r.conn));
  return false;
}

// The status line without the protocol and the line end ("404 Not Found").
std::string StatusText(std::string_view header) {
  std::string_view line = header.substr(0, header.find_first_of("\r\n"));
  const std::size_t blank = line.find(' ');
  line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  return std::string(line.substr(0, kStatusMax));
}

bool IsMsie5(const ClientConnection& c) {
  std::string_view agent = c.request.UserAgent;
  if (agent.empty()) {
    if (const HeaderValue* line = c.FindHeader("user-agent")) agent = line->Value;
  }
  return agent.find("MSIE 5") != std::string_view::npos;
}

// The configured document of a status, when its Messages switch is on.
const std::string* ErrorDocumentOf(const shell::Settings& s, int status) {
  switch (status) {
    case 401: return s.Messages401 ? &s.Messages401File : nullptr;
    case 403: return s.Messages403 ? &s.Messages403File : nullptr;
    case 404: return s.Messages404 ? &s.Messages404File : nullptr;
    case 500: return s.Messages500 ? &s.Messages500File : nullptr;
    default: return nullptr;
  }
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The document runs as a program with the error status as its redirect status. What the program
// left in the request when it did not answer is dropped, so the built-in page goes out as it was.
bool RunDocumentProgram(Request& r, std::string& path) {
  const auto& cgiOut = Producers().cgiOut;
  if (!cgiOut) return false;
  const int status = r.status;
  std::string header = r.header, body = r.body, filePath = r.filePath;
  const std::string url = r.url;
  if (cgiOut(r, status, url, path, r.IsHead() ? "HEAD" : "GET") == 0) return true;
  r.status = status;
  r.header = std::move(header);
  r.body = std::move(body);
  r.filePath = std::move(filePath);
  return false;
}

// A document on another server: the status line's code becomes 302 (its reason phrase stays),
// with the document as Location and no body. Logged with the status it stands for.
bool RedirectToDocument(Request& r, std::string_view document) {
  std::string& h = r.header;
  std::size_t at = h.find(' ');
  if (at != std::string::npos) {
    while (at < h.size() && h[at] == ' ') ++at;
    if (at + 3 <= h.size()) h.replace(at, 3, "302");
  }
  h += "Location: ";
  h += EscapeUrlForHeader(document);
  h += "\r\nContent-Length: 0\r\n\r\n";
  SendDocumentPart(r, h);
  ReportAnswer(r, std::to_string(r.status), "0");
  return true;
}

// A file as the page: read before anything is sent, so that a file that cannot be read still
// leaves the built-in page to go out.
bool SendDocumentFile(Request& r, const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ErrorLog(r, "Can't Create Message File\r\n");
    return false;
  }
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{file};

  const std::int64_t size = DocumentSize(file);
  if (size < 0) {
    ErrorLog(r, "Can't Map View of Message File\r\n");
    return false;
  }
  if (size == 0) {
    ErrorLog(r, "Size of the Message File is 0.\r\n");
    return false;
  }
  std::vector<char> piece;
  try {
    piece.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, kDocumentPiece)));
  } catch (const std::bad_alloc&) {
    ErrorLog(r, "Can't Create Message File Mapping\r\n");
    return false;
  }
  DWORD got = 0;
  if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) || got == 0) {
    ErrorLog(r, "Can't Map View of Message File\r\n");
    return false;
  }

  r.header += "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  if (r.IsHead()) {
    SendDocumentPart(r, r.header);
  } else {
    // The header and the first piece go out together; the rest follows piece by piece. A file
    // that shrank meanwhile cannot keep the promised length: the connection ends after it.
    r.header.append(piece.data(), got);
    std::int64_t sent = got;
    bool ok = SendDocumentPart(r, r.header);
    while (ok && sent < size) {
      const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size - sent, piece.size()));
      if (!ReadFile(file, piece.data(), want, &got, nullptr) || got == 0) {
        EndsConnection(r.conn);
        break;
      }
      ok = SendDocumentPart(r, std::string_view(piece.data(), got));
      sent += got;
    }
  }
  ReportAnswer(r, std::to_string(r.status), std::to_string(size));
  return true;
}

}  // namespace

bool SendErrorDocument(Request& r, std::string_view text) {
  const std::string document(text.substr(0, kDocumentPathMax));
  if (document.empty()) return false;
  const shell::Settings& s = r.settings;
  const int vhost = r.conn.request.VHostIndex;

  if (document[0] != '/') {
    if (document[0] == 'h' || document[0] == 'H') return RedirectToDocument(r, document);
    return false;
  }
  // Every absolute path begins with '/', as every URL does: an existing file is taken as a path,
  // anything else as a URL of this server.
  std::string path;
  if (IsRegularFile(document)) {
    path = document;
  } else {
    MapUrlToPath(document, path, nullptr, s, vhost);
    if (path.empty()) {
      ErrorLog(r, "Can't Create Message File\r\n");
      return false;
    }
  }
  const auto& findProgIndex = Producers().FindProgIndex;
  if (findProgIndex) {
    const std::string extension = http_text::GetUrlExtension(document, AssociatedExtensions(s));
    if (findProgIndex(r, extension)) return RunDocumentProgram(r, path);
  }
  return SendDocumentFile(r, path);
}

int SendErrorResponse(Request& r) {
  ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;
  const int status = r.status;
  c.request.Status = StatusText(r.header);

  if (c.request.LogRequest.empty()) {
    c.request.LogRequest = c.link.LogPrefix + "\"" + EscapeForLog(r.method) + " " +
                           EscapeForLog(r.url) + " HTTP/" + c.request.Version + "\" ";
  }
  const std::string length = std::to_string(r.body.size());

  std::string& h = r.header;
  h += "MIME-Version: 1.0\r\nServer: ";
  h += http_text::kProductName;
  h += "\r\nDate: ";
  h += http_text::FormatHeaderDate(r.now);
  // From here on every line begins with its CR LF.
  if (status == 500 && s.WaitCGIFin && IsMsie5(c)) {
    const std::size_t at = h.find("500");
    if (at != std::string::npos) h.replace(at, 3, "200");
    h += "\r\nPragma: no-cache";
  }
  if (status != 302) {
    const std::string& host =
        c.link.RemoteHostName.empty() ? c.link.RemoteAddr : c.link.RemoteHostName;
    const std::string url = c.proxy.IsProxyRequest ? std::string() : EscapeForLog(r.rawUrl);
    // Built by parts: the URL may be longer than the formatting buffer.
    const std::string line = "Error Response " + std::to_string(status) + " Thread " +
                             std::to_string(r.slot) + "(ID= " + std::to_string(ThreadId()) + ") to " +
                             host + " for \"" + url + "\"\r\n";
    ErrorLog(r, line.c_str());
  } else {
    h += "\r\nLocation: ";
    if (!r.filePath.empty() && r.filePath[0] == '/' && !c.request.HostHeader.empty()) {
      h += "http://";
      h += EscapeUrlForHeader(c.request.HostHeader);
    }
    // Idempotent on a target that is already escaped; keeps a producer's target to one line.
    h += EscapeUrlForHeader(r.filePath);
  }
  h += "\r\nContent-Type: text/html";
  // Where a built-in Japanese page names its code page (an error document of the
  // administrator's keeps the plain type: its encoding is its own).
  const std::size_t typeEnd = h.size();
  h += "\r\n";
  if (s.HttpVersionHttp >= 101) {
    if (!KeepsAlive(c)) {
      h += "Connection: close\r\n";
    } else if (c.request.VersionNumber == 10) {
      h += "Connection: Keep-Alive\r\n";
    }
  }
  if (status == 401) h += "WWW-Authenticate: Basic realm=\"" + c.request.AuthRealm + "\"\r\n";

  if (const std::string* document = ErrorDocumentOf(s, status)) {
    if (SendErrorDocument(r, *document)) return kAnswered;
  }
  // The page is in code page 932: a browser told so shows it in any locale.
  if (c.request.Japanese) h.insert(typeEnd, "; charset=Shift_JIS");

  h += "Content-Length: " + length + "\r\n\r\n";
  if (!r.IsHead()) h += r.body;
  if (!SendWhole(r, h)) {
    ErrorLine(r.window,
              "Error: Can't send error response header (%d) for Thread %d (ID = %d) with errorcode %d "
              "for socket %d\r\n",
              status, r.slot, ThreadId(), WSAGetLastError(), SocketNumber(c));
    return kClose;
  }
  ReportAnswer(r, std::to_string(status), length);
  return kAnswered;
}

}  // namespace server
