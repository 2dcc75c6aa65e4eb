// The request handler's phases, the document and POST loops, the character-code retries and the
// dispatch by method. Every refusal leaves its status, status line and page in the Request and
// ends in the error answer; a file found for GET or HEAD goes to the static documents.
#include "server/request_handler.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "http_text/error_page.h"
#include "http_text/extension.h"
#include "http_text/http_date.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/files.h"
#include "platform/win32/looked_at_file.h"
#include "platform/win32/os_path.h"
#include "server/access_control.h"
#include "server/answer.h"
#include "server/basic_auth.h"
#include "server/cache_guard.h"
#include "server/busy_limit.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/dav_handoff.h"
#include "server/error_response.h"
#include "server/error_texts.h"
#include "server/header_block.h"
#include "server/http_date_form.h"
#include "server/http_window.h"
#include "server/listener_plan.h"
#include "server/negotiation.h"
#include "server/own_files.h"
#include "server/request.h"
#include "server/request_end.h"
#include "server/request_methods.h"
#include "server/short_names.h"
#include "server/static_document.h"
#include "server/url_decoding.h"
#include "server/url_mapping.h"
#include "text/ascii.h"

namespace server {
namespace {

// A document loop that restarts for a program named by an index file does so once: the program
// step either answers or hands the URL on, which is then no folder any more.
constexpr int kDocumentRestartsMax = 2;

bool IsUrlEnd(char c) { return c == ' ' || c == '?' || c == '\r' || c == '\n' || c == '\0'; }

// "ja" or "Ja" in the rest of a header line.
bool AsksForJapanese(std::string_view rest) {
  rest = rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
  return rest.find("ja") != std::string_view::npos || rest.find("Ja") != std::string_view::npos;
}

// The request buffer's text up to its data's end (and its first zero byte).
std::string_view BufferText(const ClientConnection& c) {
  if (c.buffer.IncomingDataBuffer == nullptr || c.buffer.BytesInBuffer <= 0) return {};
  return UpToZero(std::string_view(c.buffer.IncomingDataBuffer,
                                   static_cast<std::size_t>(c.buffer.BytesInBuffer)));
}

enum class FileKind { kNone, kFile, kFolder };

// The kind of the file at a path, from a look at the name itself that is kept in `seen` for the
// own-file check of the same path; a link is followed for its kind. With `looked` the look opens
// the file instead, and a document is then read from the descriptor it opened; where opening
// cannot tell (a link, a file that may not be read), the name is looked at all the same.
FileKind LookAt(const std::string& path, std::optional<win32::FileFacts>* seen,
                win32::LookedAtFile* looked = nullptr) {
  seen->reset();
  const std::optional<std::string> osPath =
      path.empty() ? std::nullopt : win32::OsPathFromAnsi(path.c_str());
  if (!osPath) return FileKind::kNone;
  if (looked != nullptr) {
    *looked = win32::LookedAtFile::Open(*osPath);
    if (looked->seen() == win32::LookedAtFile::Seen::kNothing) return FileKind::kNone;
    *seen = looked->facts();
    if (*seen) {
      return (*seen)->kind == win32::FileKind::kFolder ? FileKind::kFolder : FileKind::kFile;
    }
  }
  *seen = win32::LookAtName(*osPath);
  std::optional<win32::FileFacts> target = *seen;
  if (target && target->kind == win32::FileKind::kLink) target = win32::LookThroughName(*osPath);
  if (!target) return FileKind::kNone;
  return target->kind == win32::FileKind::kFolder ? FileKind::kFolder : FileKind::kFile;
}

FileKind KindOf(const std::string& path) {
  std::optional<win32::FileFacts> seen;
  return LookAt(path, &seen);
}

int NotFound(Request& r) { return Refuse(r, 404, kStatusNotFound, texts::kNotFound); }

// The request line into the request and the connection record; 400 for a method of 63
// characters or more, or a line that ends after its method (logged with the URL "??????").
int TakeRequestLine(Request& r, std::string_view text, RequestLine* line) {
  *line = ReadRequestLine(text);
  if (line->method.size() >= kMethodRefused || !line->methodEnded) {
    r.method = line->method.substr(0, kMethodRefused);
    r.url = "??????";
    return Refuse(r, 400, kStatusInvalid, texts::kInvalidRequest);
  }
  r.method = line->method;
  r.conn.request.Method = line->method.substr(0, kMethodMax);
  r.url = line->url;
  r.rawUrl = line->url;
  return 0;
}

// ---- The proxy gate ----------------------------------------------------------------------------

// The answer of the gate, or none when the request is an ordinary one.
std::optional<int> ProxyGate(Request& r) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  const std::string_view text = BufferText(c);
  RequestLine line;
  if (int refused = TakeRequestLine(r, text, &line)) return refused;
  c.proxy.IsProxyRequest = 1;
  // A protocol's switch, then the proxy's access rule: the refusal, or none.
  auto refusal = [&](bool passed, const shell::LocalText& forbidden) -> std::optional<int> {
    if (!passed) return Refuse(r, 403, kStatusForbidden, forbidden);
    if (s.ProxyACL &&
        !FindAccessRule(s, "/", c.link.RemoteAddr, c.link.RemoteHostName, true, &r.window.Logs())) {
      return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
    }
    return std::nullopt;
  };
  auto proxyFailure = [&](int result) {
    if (result == kProxyNoDnsEntry) return Refuse(r, 500, kStatusServerError, texts::kProxyNoDns);
    if (result == kProxyNotInCache)
      return Refuse(r, 404, kStatusNotFound, texts::kCacheOnlyNotFound,
                    &texts::kCacheOnlyNotFoundDetail);
    return Refuse(r, 500, kStatusServerError, texts::kProxyNoConnection);
  };

  if (ascii::StartsWithIgnoringCase(line.url, "http://")) {
    if (auto refused = refusal(s.PassHttp, texts::kProxyHttpForbidden)) return refused;
    const auto& proxy = Producers().ProxyHttp;
    const int result = proxy ? proxy(r) : kProxyNoConnection;
    if (result == kProxyFetched || result == kProxyFromCache || result == kProxyDirectoryRedirect)
      return kClose;
    return proxyFailure(result);
  }
  if (ascii::StartsWithIgnoringCase(line.url, "ftp://")) {
    if (auto refused = refusal(s.PassFtp, texts::kProxyFtpForbidden)) return refused;
    const auto& proxy = Producers().ProxyFtpRequest;
    const int result = proxy ? proxy(r) : kProxyNoConnection;
    if (result == kProxyFetched) {
      EndsConnection(c);
      return kClose;
    }
    return proxyFailure(result);
  }
  if (ascii::StartsWithIgnoringCase(text, "CONNECT")) {
    if (auto refused = refusal(s.PassSecurity, texts::kProxyCannotRespond)) return refused;
    auto connect = r.window.hProxyDll != nullptr
                       ? win32::GetProcAddressAs<torlan::ConnectFn>(r.window.hProxyDll, "Connect")
                       : nullptr;
    if (connect == nullptr)
      return Refuse(r, 501, kStatusNotImplemented, texts::kProxyMethodNotImplemented);
    BYTE useParent = s.ExternalProxy ? 1 : 0;
    std::string_view target = text.substr(7);
    while (!target.empty() && target.front() == ' ') target.remove_prefix(1);
    std::string host(target.substr(
        0, std::min({target.find(':'), target.find_first_of(" \r\n"), kRequestUrlMax})));
    if (!host.empty() && Producers().IsNoProxyHost && Producers().IsNoProxyHost(r, host))
      useParent = 0;
    const std::string request(text);
    const int result = connect(c.link.Socket, request.c_str(), useParent, s.ExtSslProxy.c_str(),
                               static_cast<WORD>(s.ProxyPortSsl), s.ConnectPortSsl.c_str());
    if (result == 0) {
      std::string first(text.substr(0, std::min(text.find('\n'), std::size_t{2048})));
      while (!first.empty() && first.back() == '\r') first.pop_back();
      // The tunnel's line shows the request line as it came, not the request part of a request.
      c.request.LogRequest = c.link.LogPrefix + "\"" + EscapeForLog(first) + "\" ";
      ReportAnswer(r, "200", "0");
      return kClose;
    }
    if (result == torlan::kConnectForbidden)
      return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
    return Refuse(r, 500, kStatusServerError, texts::kProxyConnectFailed);
  }
  // The proxy's own sockets (proxy, FTP proxy, tunnel) answer no OPTIONS of their own.
  if (r.kind >= kOffsetProxy && ascii::StartsWithIgnoringCase(text, "OPTIONS"))
    return Refuse(r, 403, kStatusForbidden, texts::kCannotRespond);
  c.proxy.IsProxyRequest = 0;
  return std::nullopt;
}

// ---- The request line and the decoding -------------------------------------------------------

// The absolute form "http://host/path" of a version 1.0 request without Host, accepted when the
// host names a virtual host: "http://host" is taken off the request line in the buffer and the
// URL. False when the request must be refused.
bool AcceptAbsoluteForm(Request& r) {
  ClientConnection& c = r.conn;
  const std::string_view text = BufferText(c);
  c.ParseRequestHeaders();
  if (c.request.VersionNumber > 10 || !ascii::StartsWithIgnoringCase(r.url, "http://") ||
      c.FindHeader("host") != nullptr) {
    return false;
  }
  const std::string_view rest = std::string_view(r.url).substr(7);
  const std::string host(rest.substr(0, std::min(rest.find('/'), kRequestHostMax)));
  c.request.RequestHost = host;
  const bool named = c.SelectVirtualHost(r.window.HostName);
  if (!r.settings.UseVirtualHost || !named) return false;
  const std::size_t cut = 7 + std::min(rest.find('/'), rest.size());
  // The request line's URL starts after the method and its blanks.
  std::size_t at = text.find(' ');
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text.compare(at, cut, r.url, 0, cut) != 0) return false;
  char* buffer = c.buffer.IncomingDataBuffer;
  std::memmove(buffer + at, buffer + at + cut,
               static_cast<std::size_t>(c.buffer.BytesInBuffer) - at - cut + 1);
  c.buffer.BytesInBuffer -= static_cast<int>(cut);
  c.buffer.BytesRead = std::max(0, c.buffer.BytesRead - static_cast<int>(cut));
  r.url.erase(0, cut);
  if (r.url.empty()) r.url = "/";
  return true;
}

// Reads the request line; a positive status when it is refused.
int ReadOriginRequestLine(Request& r) {
  ClientConnection& c = r.conn;
  if (r.settings.HttpVersionHttp < 101) KeepNoConnection(c);
  const std::string_view text = BufferText(c);
  RequestLine line;
  if (int refused = TakeRequestLine(r, text, &line)) return refused;
  if (line.urlEnd < text.size() && text[line.urlEnd] == '?') {
    r.hasQuery = true;
    std::string_view query = text.substr(line.urlEnd + 1);
    std::size_t end = 0;
    while (end < query.size() && end < kQueryMax && query[end] != ' ' && query[end] != '\r' &&
           query[end] != '\n') {
      ++end;
    }
    r.query.assign(query.substr(0, end));
  }
  if (r.url.find(':') != std::string::npos && !AcceptAbsoluteForm(r))
    return Refuse(r, 403, kStatusForbidden, texts::kProtocolNotPassed);
  // Only a path can be mapped under a root; "*" names the server itself for OPTIONS.
  if (r.url == "*" && r.MethodIs("OPTI")) return 0;
  if (!IsOriginFormPath(r.url)) return Refuse(r, 400, kStatusInvalid, texts::kInvalidRequest);
  return 0;
}

int DecodeRequestUrl(Request& r) {
  DecodeUrl(r.url);
  r.decodedUrl = r.url;
  r.decoded = true;
  const int charset = DetectCharset(r.url);
  r.conn.request.PathCharset = charset;
  if (charset == kCharsetInvalid) return Refuse(r, 400, kStatusBadRequest, texts::kInvalidPath);
  r.url = ConvertToServerCode(r.decodedUrl, charset);
  if (r.url.empty()) return Refuse(r, 400, kStatusBadRequest, texts::kInvalidPath);
  return 0;
}

// After a 400 or 404: the next reading of a URL that was valid in several codes, true when there
// is one (the handler then runs again from the path checks). The codes are read in the order
// Shift_JIS (taken as it stands), EUC-JP, UTF-8; the one just tried leaves the class.
bool NextCharsetReading(Request& r) {
  if (!r.decoded || r.conn.proxy.IsProxyRequest) return false;
  constexpr int kSjis = kCharsetShiftJis, kEuc = kCharsetEucJp, kUtf8 = kCharsetUtf8;
  int from = 0, next = 0;
  switch (r.conn.request.PathCharset) {
    case kSjis | kEuc: from = kEuc, next = kEuc; break;
    case kSjis | kEuc | kUtf8: from = kEuc, next = kEuc | kUtf8; break;
    case kEuc | kUtf8: from = kUtf8, next = kUtf8; break;
    case kSjis | kUtf8: from = kUtf8, next = kUtf8; break;
    default: return false;
  }
  r.url = ConvertToServerCode(r.decodedUrl, from);
  r.conn.request.PathCharset = next;
  if (r.url.empty()) return false;
  r.status = 0;
  r.header.clear();
  r.body.clear();
  r.filePath.clear();
  return true;
}

// ---- The path checks ---------------------------------------------------------------------------

int CheckPath(Request& r) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  const bool serverItself = r.url == "*";
  if (!serverItself && !ResolveDotSegments(r.url))
    return Refuse(r, 403, kStatusForbidden, texts::kPathHasDotDot);
  if (r.url.size() >= 2) {
    const auto& isProg = Producers().IsProgExtension;
    if (HasDeviceName(r.url) && !(isProg && isProg(r, UrlExtension(r, r.url))))
      return Refuse(r, 400, kStatusBadRequest, texts::kDeviceName);
  }
  c.FindHeaderEnd();
  c.ParseRequestHeaders();
  // A header block that a front end could read another way (where a field or the body ends)
  // is refused, and nothing after it is read as a request.
  const RequestFraming framing = c.Framing();
  r.framingRead = true;
  if (!framing.sound) {
    EndsConnection(c);
    return Refuse(r, 400, kStatusInvalid, texts::kInvalidRequest);
  }
  c.request.ContentLength = framing.length;
  c.SelectVirtualHost(r.window.HostName);
  c.BuildIndexNames();
  if (serverItself) return 0;
  if (s.IPACL &&
      !FindAccessRule(s, r.url, c.link.RemoteAddr, c.link.RemoteHostName, false, &r.window.Logs()))
    return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
  // The WebDAV library's store of dead properties is never a document.
  if (HasTrailingDot(r.url) || NamesPropertyStore(r.url)) return NotFound(r);
  // The file the URL maps to, for the cache's guard and the realms' folder check.
  const std::string path = FileOfUrl(r, r.url);
  // The proxy cache (by default inside the document root) is not the site's to serve.
  if (LiesInProxyCache(s, path))
    return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
  std::string longUrl;
  if (CheckShortName(r.url, longUrl, s, c.request.VHostIndex)) {
    if (longUrl.empty()) return NotFound(r);
    SetRedirect(r, longUrl);
    return 302;
  }
  c.GetHeaderCopy("authorization", &c.request.Authorization);
  if (s.ACL) {
    if (path.size() >= 4 && r.url.back() != '/' && KindOf(path) == FileKind::kFolder) {
      const bool davResource =
          s.DAV && (r.window.isDAV == nullptr || r.window.isDAV(path.c_str()) != 0);
      if (!davResource) {
        SetRedirect(r, r.url + "/");
        return 302;
      }
    }
    int result = kNoRealm;
    if (!CheckBasicAuth(s, c, r.url, r.method, c.request.Authorization, &result,
                        &c.request.AuthRealm)) {
      c.request.AuthWriteAllowed = 0;
      return Refuse(r, 401, kStatusUnauthorized, texts::kAuthorizationRequired,
                    &texts::kWrongCredentials);
    }
    c.request.AuthWriteAllowed = result != kNoRealm ? 1 : 0;
  }
  if (c.FindHeader("host") == nullptr && c.request.VersionNumber >= 11)
    return Refuse(r, 400, kStatusInvalid, texts::kInvalidRequest, &texts::kNoHostHeader);
  return 0;
}

// ---- The request headers and the log line ------------------------------------------------------

std::int64_t HeaderDate(const ClientConnection& c, std::string_view name,
                        std::string_view lineName) {
  const HeaderValue* h = c.FindHeader(name);
  if (h == nullptr) return -1;
  std::string line(lineName);
  line += ": ";
  line += h->Value;
  return http_text::ParseHeaderDate(line);
}

int ReadRequestHeaders(Request& r) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  // A date that is none, or one after the server's clock, tells nothing about the copy the
  // client has: the document is sent as if the client had no copy.
  std::int64_t ims = HeaderDate(c, "if-modified-since", "If-Modified-Since");
  if (ims >= 0 && (!IsHttpDate(c.FindHeader("if-modified-since")->Value) || ims > r.now)) ims = -1;
  r.ifModifiedSince = ims >= 0 ? ims + 1 : 0;
  const std::int64_t ius = HeaderDate(c, "if-unmodified-since", "If-Unmodified-Since");
  r.ifUnmodifiedSince = ius >= 0 ? ius : 0;
  if (c.GetHeaderCopy("user-agent", &c.request.UserAgent) != nullptr && s.LogUa) {
    r.window.WriteUserAgentLog(
        (EscapeForLog(c.request.UserAgent) + " -> " + EscapeForLog(r.url) + "\r\n").c_str());
  }
  c.GetHeaderCopy("content-type", &c.request.ContentType);
  if (c.GetHeaderCopy("referer", &c.request.Referer) != nullptr && s.LogReferer) {
    r.window.WriteRefererLog(
        (EscapeForLog(c.request.Referer) + " -> " + EscapeForLog(r.url) + "\r\n").c_str());
  }
  c.GetHeaderCopy("accept", &c.negotiation.AcceptText);
  c.GetHeaderCopy("accept-encoding", &c.negotiation.AcceptEncodingText);
  c.GetHeaderCopy("accept-language", &c.negotiation.AcceptLanguageText);
  c.request.Japanese = !s.English && AsksForJapanese(c.negotiation.AcceptLanguageText) ? 1 : 0;
  c.GetHeaderCopy("range", &r.range);
  c.GetHeaderCopy("if-range", &r.ifRange);
  c.GetHeaderCopy("if-match", &r.ifMatch);
  c.GetHeaderCopy("if-none-match", &r.ifNoneMatch);
  c.GetHeaderCopy("new-uri", &r.newUri);
  return 0;
}

void MakeLogRequest(Request& r) {
  ClientConnection& c = r.conn;
  std::string& line = c.request.LogRequest;
  line.reserve(c.link.LogPrefix.size() + r.method.size() + r.url.size() + 32);
  line.assign(c.link.LogPrefix);
  line += '"';
  line += EscapeForLog(r.method);
  line += ' ';
  line += EscapeForLog(r.url);
  if (r.hasQuery) {
    line += '?';
    line += EscapeForLog(std::string_view(r.query).substr(0, kLoggedQueryMax));
  }
  line += " HTTP/";
  line += c.request.Version;
  line += "\" ";
  c.request.LogLine.clear();
}

// ---- The document and POST loops ---------------------------------------------------------------

int RunProgram(Request& r, std::string& path, int* result) {
  const auto& cgiOut = Producers().cgiOut;
  if (!cgiOut) return *result = kCgiOff;
  http_text::GetFileExtension(path, AssociatedExtensions(r.settings));
  const std::string url = r.url;
  return *result = cgiOut(r, 0, url, path, r.method.c_str());
}

bool ProgramRunsUrl(Request& r, std::string_view url) {
  const auto& check = Producers().CheckProgExecutable;
  return check && check(r, url, r.hasQuery);
}

int ServeFile(Request& r, const std::string& url, const std::string& path,
              const std::optional<win32::FileFacts>* seen = nullptr,
              win32::LookedAtFile* looked = nullptr) {
  // The server's logs, its store and its runtime files are never documents.
  if (IsOwnFile(path, seen)) return Refuse(r, 403, kStatusForbidden, texts::kAccessNotAllowed);
  r.url = url;
  r.filePath = path;
  r.extension = UrlExtension(r, url);
  return SendStaticDocument(r, looked);
}

// The document loop's last tries: alternative names, the folder's listing and the final 404.
int ServeAlternatives(Request& r, const std::string& savedUrl, bool indexFlag,
                      const std::string& indexName) {
  std::string url = r.url;
  const bool tryAlternatives = indexFlag || (r.extension == "html" && r.settings.ExtAliasHTM);
  if (tryAlternatives) {
    if (indexFlag && indexName != "index.html" && indexName != "index.htm") {
      url = url.substr(0, url.rfind('/') + 1) + "index.html";
    }
    const std::size_t dot = url.rfind('.');
    if (dot != std::string::npos && url.find('/', dot) == std::string::npos) {
      static const char* const kAll[] = {".shtml", ".shtm", ".sht", ".html", ".htm"};
      for (std::size_t i = indexFlag ? 0 : 3; i < 5; ++i) {
        const std::string candidate = url.substr(0, dot) + kAll[i];
        const std::string path = FileOfUrl(r, candidate);
        if (KindOf(path) == FileKind::kFile) return ServeFile(r, candidate, path);
      }
    }
    if (indexFlag) {
      std::string folder = FileOfUrl(r, r.url);
      const std::size_t slash = folder.rfind('/');
      if (slash != std::string::npos) folder.erase(slash == 0 ? 1 : slash);
      const auto& indexOut = Producers().indexOut;
      if (indexOut && KindOf(folder) == FileKind::kFolder) {
        const std::string listed = savedUrl;
        const int result = indexOut(r, listed, folder);
        if (result != kNoListing) return result;
      }
    }
  }
  r.url = savedUrl;
  return NotFound(r);
}

int DocumentLoop(Request& r, bool fromIndexStep) {
  ClientConnection& c = r.conn;
  for (int restarts = 0;; ++restarts) {
    if (!fromIndexStep) {
      int result = kCgiOff;
      // Image maps under a CGI alias run as programs, as does every URL a program association runs.
      const bool imageMap = (r.url.find("/htimage") != std::string::npos ||
                             r.url.find("/imagemap") != std::string::npos) &&
                            FindCgiAlias(r.url, r.settings, c.request.VHostIndex).has_value();
      if (imageMap || ProgramRunsUrl(r, r.url)) {
        std::string path = FileOfUrl(r, r.url);
        RunProgram(r, path, &result);
      }
      if (result == 0) return kAnswered;
      if (result != kCgiOff) return result;
    }
    fromIndexStep = false;

    const std::string savedUrl = r.url;
    const int names = c.IndexNameCount();
    bool indexFlag = false;
    bool restart = false;
    int p = 0;
    for (;;) {
      if (!r.url.empty() && r.url.back() == '/' && p < names &&
          r.url.size() + c.request.IndexNames[p].size() < kUrlCapacity) {
        r.url += c.request.IndexNames[p];
        indexFlag = true;
      }
      const std::string path = FileOfUrl(r, r.url);
      r.extension = UrlExtension(r, r.url);
      std::optional<win32::FileFacts> seen;
      win32::LookedAtFile looked;
      const FileKind kind = LookAt(path, &seen, &looked);
      if (indexFlag && kind != FileKind::kNone && restarts < kDocumentRestartsMax &&
          ProgramRunsUrl(r, r.url)) {
        restart = true;
        break;
      }
      if (kind == FileKind::kFile) return ServeFile(r, r.url, path, &seen, &looked);
      if (kind == FileKind::kFolder && !indexFlag) {
        SetRedirect(r, r.url + "/");
        return 302;
      }
      if (indexFlag && p + 1 < names) {
        ++p;
        r.url = savedUrl;
        continue;
      }
      break;
    }
    if (restart) continue;
    return ServeAlternatives(r, savedUrl, indexFlag,
                             indexFlag ? c.request.IndexNames[p] : std::string());
  }
}

int PostLoop(Request& r) {
  ClientConnection& c = r.conn;
  const std::string savedUrl = r.url;
  const int names = c.IndexNameCount();
  bool tried = false;
  for (int p = 0;;) {
    if (ProgramRunsUrl(r, r.url)) {
      std::string path = FileOfUrl(r, r.url);
      int result = kCgiOff;
      RunProgram(r, path, &result);
      if (result == 0) return kAnswered;
      if (result == kCgiOff) {
        r.status = 0;
        return DocumentLoop(r, true);
      }
      return result;
    }
    if (tried) {
      r.url = savedUrl;
      if (++p >= names) break;
    }
    if (r.url.empty() || r.url.back() != '/' || p >= names) break;
    r.url += c.request.IndexNames[p];
    r.extension = UrlExtension(r, r.url);
    tried = true;
  }
  const bool japanese = c.request.Japanese != 0;
  SetAnswer(r, 501, kStatusNotImplemented, texts::kCouldNotPost.In(japanese),
            http_text::HtmlEscape(r.url));
  return 501;
}

// ---- From the path checks to the dispatch
// ---------------------------------------------------------

// The error answer of a refusal. One given before the header block was read (a broken request
// line, a path refused before the header lines) ends the connection: how the request's body is
// framed, and so where the next request would begin, was never checked.
int SendRefusal(Request& r) {
  if (!r.framingRead) EndsConnection(r.conn);
  return SendErrorResponse(r);
}

int ServeFromPathChecks(Request& r) {
  const shell::Settings& s = r.settings;
  ClientConnection& c = r.conn;
  if (int refused = CheckPath(r)) return refused;
  if (int refused = ReadRequestHeaders(r)) return refused;
  MakeLogRequest(r);

  c.negotiation.VaryKinds = 0;
  c.negotiation.GzipAccepted = 0;
  if (s.NegotiationUse && r.url != "*") {
    const std::string path = FileOfUrl(r, r.url);
    NegotiateVariant(c, r.url, path);
  }
  r.extension = UrlExtension(r, r.url);

  if (s.SimultaneousControl && CheckBusyLimit(r.window, r.slot, r.url, r.extension))
    return Refuse(r, 503, kStatusBusy, texts::kServerBusy);

  c.request.HeadRequest = 0;
  if (r.MethodIs("GET") || r.MethodIs("HEAD")) {
    c.request.HeadRequest = r.MethodIs("HEAD") ? 1 : 0;
    if (r.url == "*") return NotFound(r);
    return DocumentLoop(r, false);
  }
  if (r.MethodIs("POST")) return r.url == "*" ? NotFound(r) : PostLoop(r);
  if (r.MethodIs("OPTI")) return HandleOptions(r);
  return HandleOtherMethod(r);
}

}  // namespace

RequestLine ReadRequestLine(std::string_view text) {
  RequestLine line;
  const std::size_t blank = text.find(' ');
  const std::size_t lineEnd = std::min(text.find_first_of("\r\n"), text.size());
  line.methodEnded = blank != std::string_view::npos && blank < lineEnd;
  line.method.assign(text.substr(
      0, std::min(line.methodEnded ? blank : lineEnd, std::size_t{kMethodRefused + 1})));
  if (!line.methodEnded) return line;
  std::size_t at = blank;
  while (at < text.size() && text[at] == ' ') ++at;
  std::size_t end = at;
  while (end < text.size() && !IsUrlEnd(text[end])) ++end;
  line.urlEnd = end;
  line.url.assign(text.substr(at, std::min(end - at, kRequestUrlMax)));
  return line;
}

int ServeRequest(httpWindow& window, int slot, int kind) {
  Request r(window, slot, kind);
  ClientConnection& c = r.conn;
  const shell::Settings& s = r.settings;
  c.proxy.IsProxyRequest = 0;
  c.request.PathCharset = kCharsetAscii;

  const std::string_view text = BufferText(c);
  const std::optional<HeaderBlockEnd> headerEnd = c.HeaderBlock();
  if (!headerEnd) {
    RequestLine line = ReadRequestLine(text);
    r.method = line.method.substr(0, kMethodRefused);
    r.url = "??????";
    // A zero byte in the header block: no more data can end it.
    if (c.HeaderHoldsZero()) {
      SetAnswer(r, 400, kStatusInvalid, texts::kInvalidRequest);
    } else {
      SetAnswer(r, 400, kStatusInvalid, texts::kInvalidRequest, &texts::kHeaderNotTerminated);
    }
    return SendRefusal(r);
  }

  c.request.Japanese = 0;
  if (!s.English) {
    const std::size_t at = text.find("anguage:");
    if (at != std::string_view::npos && at < headerEnd->end) {
      c.request.Japanese = AsksForJapanese(text.substr(at + 8)) ? 1 : 0;
    }
  }

  if (kind != kOffsetPlain) {
    if (std::optional<int> answered = ProxyGate(r)) {
      if (*answered <= 0) return *answered;
      return SendRefusal(r);
    }
  }

  int result = ReadOriginRequestLine(r);
  if (result == 0 && r.url != "*") result = DecodeRequestUrl(r);
  if (result != 0) return SendRefusal(r);
  for (;;) {
    result = ServeFromPathChecks(r);
    if (result <= 0) return result;
    if ((result == 400 || result == 404) && NextCharsetReading(r)) continue;
    return SendRefusal(r);
  }
}

}  // namespace server
