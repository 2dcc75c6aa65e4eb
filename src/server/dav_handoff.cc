// The WebDAV hand-off. The library's texts are UTF-8 (the names Linux takes); the server's URLs
// and paths are in the ANSI code page, converted at each call.
#include "server/dav_handoff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <string>

#include "http_text/error_page.h"
#include "libs/osken/osken_api.h"
#include "platform/win32/files.h"
#include "platform/win32/os_path.h"
#include "platform/win32/text_cp932.h"
#include "server/answer.h"
#include "server/ansi_scan.h"
#include "server/basic_auth.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/content_type.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/own_files.h"
#include "server/request_end.h"
#include "server/request_methods.h"
#include "server/url_mapping.h"
#include "text/ascii.h"

namespace server {
namespace {

// What the library's calls back into the server reach: the request, its body and the texts
// handed out, which stay valid until doDAV returns.
struct DavCall {
  explicit DavCall(Request& r) : r(r) {}
  Request& r;
  // A MOVE that names its destination by New-Uri alone: the library reads it as its Destination.
  std::string destination;
  std::deque<std::string> texts;
  bool sendFailed = false;
};

DavCall& CallOf(void* context) { return *static_cast<DavCall*>(context); }

// Copies a text into a caller's buffer of `size` bytes with its terminating zero.
void CopyOut(const std::string& text, char* out, int size) {
  if (size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

extern "C" {

const char* DavHeader(void* context, const char* name) {
  DavCall& call = CallOf(context);
  const HeaderValue* h = name != nullptr ? call.r.conn.FindHeader(name) : nullptr;
  if (h == nullptr && name != nullptr && !call.destination.empty() &&
      ascii::EqualsIgnoringCase(name, "destination")) {
    return call.destination.c_str();
  }
  if (h == nullptr) return nullptr;
  return call.texts.emplace_back(h->Value).c_str();
}

int DavReadBody(void* context, char* buffer, int capacity) {
  Request& r = CallOf(context).r;
  return r.conn.ReadBody(r.window.Io(), buffer, capacity);
}

int DavSend(void* context, const char* data, int length) {
  DavCall& call = CallOf(context);
  if (call.sendFailed || length < 0) return -1;
  if (call.r.window.SendAll(call.r.conn.link.Socket, data, length, 0) != length) {
    call.sendFailed = true;
    EndsConnection(call.r.conn);
    return -1;
  }
  return 0;
}

int DavCheckDestination(void* context, const char* destination, char* url, int urlSize, char* path,
                        int pathSize) {
  Request& r = CallOf(context).r;
  Destination checked;
  // The destination is written to: the realms that let a request write decide, as for PUT.
  switch (CheckDestination(r, destination != nullptr ? destination : "", "PUT", &checked)) {
    case DestinationRefusal::kNone: break;
    case DestinationRefusal::kPath: return r.status;
    case DestinationRefusal::kNotWritable: return 403;
    case DestinationRefusal::kOtherServer: return 502;
  }
  const std::optional<std::string> osPath = win32::OsPathFromAnsi(checked.path.c_str());
  if (!osPath) return 400;
  CopyOut(cp932::Utf8FromAnsi(checked.url), url, urlSize);
  CopyOut(*osPath, path, pathSize);
  return 0;
}

void DavLogAnswer(void* context, int status, long long bodyBytes) {
  Request& r = CallOf(context).r;
  ClientConnection& c = r.conn;
  c.request.Status = std::to_string(status);
  ReportAnswer(r, c.request.Status, std::to_string(bodyBytes));
}

void DavLogError(void* context, const char* line) {
  if (line != nullptr) CallOf(context).r.window.WriteErrorLog(line);
}

// The server's URL (ANSI) of a URL the library names.
std::string AnsiUrl(const char* url) { return cp932::AnsiFromUtf8(url != nullptr ? url : ""); }

void DavContentType(void* context, const char* url, char* type, int typeSize) {
  Request& r = CallOf(context).r;
  const std::string ansiUrl = AnsiUrl(url);
  const std::string path = FileOfUrl(r, ansiUrl);
  const ContentTypeChoice choice =
      ChooseContentType(r.settings, UrlExtension(r, ansiUrl), ansiUrl, path, nullptr, false);
  CopyOut(choice.type, type, typeSize);
}

int DavMappedRoot(void* context, const char* url, char* root, int rootSize) {
  Request& r = CallOf(context).r;
  std::string path;
  const std::size_t rest = MapUrlToPath(AnsiUrl(url), path, nullptr, r.settings, r.conn.request.VHostIndex);
  if (rest == std::string::npos) return -1;
  const std::optional<std::string> osRoot = win32::OsPathFromAnsi(path.substr(0, rest).c_str());
  if (!osRoot) return -1;
  CopyOut(*osRoot, root, rootSize);
  return 0;
}

// The listing rules of the web side: no listing of a CGI folder; with ACLOnly only under a
// realm's path; with Browsable only where the marker file is.
int DavListable(void* context, const char* url) {
  Request& r = CallOf(context).r;
  const shell::Settings& s = r.settings;
  const std::string ansiUrl = AnsiUrl(url);
  if (FindCgiAlias(ansiUrl, s, r.conn.request.VHostIndex)) return 0;
  if (s.ACLOnly && !UnderRealm(s, ansiUrl)) return 0;
  if (s.Browsable) {
    std::string folder = FileOfUrl(r, ansiUrl);
    if (folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    std::string marker;
    {
      std::shared_lock hold(s.ListLock);
      marker = s.BrowsableFilename;
    }
    if (GetFileAttributes((folder + marker).c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  }
  return 1;
}

int DavOwnFile(void*, const char* path) {
  bool exact = true;
  const std::string ansi = cp932::AnsiFromUtf8(path != nullptr ? path : "", &exact);
  return exact && IsOwnFile(ansi) ? 1 : 0;
}

}  // extern "C"

// The Connection line of an answer, as the server's own answers carry it.
std::string ConnectionLines(const Request& r) {
  if (r.settings.HttpVersionHttp < 101) return {};
  if (!KeepsAlive(r.conn)) return "Connection: close\r\n";
  return r.conn.request.VersionNumber == 10 ? "Connection: Keep-Alive\r\n" : "";
}

// Whether the request may write at its URL: a realm that allows writing covers it and the
// credentials pass. AuthWriteAllowed alone is also set when a reading realm passed a method that
// does not begin like PUT, DELETE or MOVE (PROPPATCH, LOCK, COPY).
bool WritesInRealm(Request& r) {
  ClientConnection& c = r.conn;
  if (!c.request.AuthWriteAllowed || !r.settings.ACL) return false;
  const std::string realmName = c.request.AuthRealm;
  int result = kNoRealm;
  const bool passed =
      CheckBasicAuth(r.settings, c, r.url, "PUT", c.request.Authorization, &result, nullptr) &&
      result == kRealmPassed;
  c.request.AuthRealm = realmName;
  return passed;
}

// The library's name of the method: a method that the server would serve as PUT, DELETE or MOVE
// (by its first letters) is that write for the library too, so that its locks and its rule
// against links out of the tree hold for every spelling.
std::string DavMethodName(const Request& r) {
  if (r.MethodIs("PUT")) return "PUT";
  if (r.MethodIs("DELE")) return "DELETE";
  if (r.MethodIs("MOVE")) return "MOVE";
  return r.method;
}

}  // namespace

int HandToDav(Request& r) {
  const bool japanese = r.conn.request.Japanese != 0;
  if (r.window.doDAV == nullptr) {
    SetAnswer(r, 501, kStatusNotImplemented, http_text::HtmlEscape(r.method),
              texts::kNotApplyToResource.In(japanese));
    return 501;
  }
  DavCall call(r);
  const std::string method = DavMethodName(r);
  if (method == "MOVE" && r.conn.FindHeader("destination") == nullptr) call.destination = r.newUri;
  const std::string url = cp932::Utf8FromAnsi(r.url);
  const std::optional<std::string> filePath = win32::OsPathFromAnsi(FileOfUrl(r, r.url).c_str());
  const std::string protocol = ServerProtocol(r.settings);
  const std::string serverName(http_text::kProductName);
  const std::string connection = ConnectionLines(r);
  osken::DavRequest request{osken::kApiVersion,
                            url.c_str(),
                            filePath ? filePath->c_str() : "",
                            protocol.c_str(),
                            serverName.c_str(),
                            connection.c_str(),
                            r.conn.Framing().chunked ? -1LL
                                                     : static_cast<long long>(r.conn.request.ContentLength),
                            WritesInRealm(r) ? 1 : 0};
  osken::DavServer server{&call,          DavHeader,     DavReadBody,    DavSend,
                          DavCheckDestination, DavLogAnswer, DavLogError, DavContentType,
                          DavMappedRoot,  DavListable,   DavOwnFile};
  int result = r.window.doDAV(&server, method.c_str(), &request, r.slot);
  if (result == 0) return call.sendFailed ? kClose : kAnswered;
  // A status line holds three digits.
  if (result < 100 || result > 999) result = 500;
  char line[32];
  std::snprintf(line, sizeof line, "%%s %3d \r\n", result);
  SetAnswer(r, result, line, texts::kDavError);
  return result;
}

bool NamesPropertyStore(std::string_view url) {
  const std::string_view name = osken::kPropertyStoreName;
  for (std::size_t at = url.find(name); at != std::string_view::npos; at = url.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (at > 0 && url[at - 1] == '/' && (end == url.size() || url[end] == '/')) return true;
  }
  return false;
}

bool GoesToDav(Request& r) {
  const std::string method = DavMethodName(r);
  if (!r.settings.DAV || r.window.isDAVMethod == nullptr || r.window.isDAVMethod(method.c_str()) == 0)
    return false;
  // A MOVE that names no destination at all is the server's, which moves nothing.
  if (method == "MOVE") return !r.newUri.empty() || r.conn.FindHeader("destination") != nullptr;
  return true;
}

}  // namespace server
