// ftp:// requests on the proxy: through the parent proxy, or direct through the proxy library's
// FTP on a control connection this proxy opens.
#include "proxy/ftp_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "http_text/error_page.h"
#include "http_text/http_date.h"
#include "libs/torlan/cache_part_names.h"
#include "proxy/ftp_cache_rules.h"
#include "proxy/no_proxy_hosts.h"
#include "proxy/origin_fetch.h"
#include "proxy/request_rewrite.h"
#include "proxy/status_texts.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/content_producers.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/server_locks.h"
#include "shell/local_text.h"
#include "platform/win32/dynamic_library.h"
#include "platform/win32/files.h"
#include "platform/win32/thread.h"
#include "platform/winsock/host_lookup.h"
// After the window layer's headers, whose MAKEWORD is a function.
#include "platform/winsock/winsock.h"
#include "text/ascii.h"

namespace proxy {
namespace {

using server::ClientConnection;

constexpr std::size_t kCacheBlock = 8192;
constexpr std::size_t kUrlHostMax = 1022;
constexpr std::size_t kOriginHostMax = 254;
constexpr int kFtpControlPort = 21;

const shell::LocalText kResolvingStatus("Resolving server address...", "ｻｰﾊﾞのｱﾄﾞﾚｽを検索中...");
const shell::LocalText kNoLibrary("Can't find TORLAN.DLL", "TORLAN.DLL がみつかりません。");
// CallFtp uses this text as a printf format with one unsigned argument, so both languages must
// keep exactly one %x.
const shell::LocalText kNoExport("Can't get fucntion FTP( ), errorcode = 0x%x",
                                 "FTP( )が TORLAN.DLL中にみつかりません。 エラーコード = 0x%x");
const shell::LocalText kErrorCaption("Error", "エラー");

// Where the first "ftp://" (scheme in any letter case) whose "://" lies before `limit` starts;
// npos when there is none.
std::size_t FtpSchemeAt(std::string_view text, std::size_t limit) {
  for (std::size_t at = text.find("://"); at != std::string::npos && at < limit; at = text.find("://", at + 1)) {
    if (at >= 3 && ascii::EqualsIgnoringCase(text.substr(at - 3, 3), "ftp")) return at - 3;
  }
  return std::string_view::npos;
}

// The view points into the connection's buffer and is valid only while that stays unchanged; a
// negative byte count gives an empty text.
std::string_view RequestText(const ClientConnection& c) {
  return std::string_view(c.buffer.IncomingDataBuffer,
                          static_cast<std::size_t>(std::max(0, c.buffer.BytesInBuffer)));
}

std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, std::min({text.find_first_of("\r\n"), text.size(), std::size_t{1024}})));
}

// The host of the URL: after "ftp://" and any user information, up to a blank, '/' or line end.
std::string UrlHost(std::string_view text, std::size_t scheme) {
  std::string_view rest = text.substr(scheme + 6);
  const std::size_t end = std::min(rest.find_first_of(" /\r\n"), rest.size());
  // The length limit applies before the user information is removed, so a long user part uses up
  // some of it.
  std::string host(rest.substr(0, std::min(end, kUrlHostMax)));
  // The last '@' counts, as a password may contain one: "user:p@w@host:2121" leaves "host:2121".
  // The port stays for Fetch to read.
  const std::size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  return host;
}

// Another slot writing the same cache file is told to stop (it goes on relaying); true when
// there was one. Under SlotLock, so that no slot record goes away during the scan.
bool TakeOverBusyCacheFile(server::httpWindow& window, int slot, const std::string& name) {
  win32::CriticalSectionLock lock(&server::SlotLock);
  for (std::size_t i = 0; i < window.conn.size(); ++i) {
    ClientConnection* other = window.conn[i];
    if (other == nullptr || static_cast<int>(i) == slot || !other->cache.CacheWriting) continue;
    if (ascii::EqualsIgnoringCase(other->cache.CacheName, name)) {
      // Fetch looks at this flag before it registers its file; a slot that finds its own flag set
      // there goes on without a cache name.
      other->proxy.CacheBusy = 1;
      return true;
    }
  }
  return false;
}

// The cache file this request wrote goes into the cache journal, which keeps the cache under
// its size.
void Journal(server::Request& r, const std::string& name) { r.window.JournalCacheFile(name); }

// Serves a single request: `args_` is filled step by step and never reset, so a second Run on the
// same object would start with the first one's cache name and resume data. The references need the
// Request to outlive it.
class FtpRequest {
 public:
  explicit FtpRequest(server::Request& r) : r_(r), c_(r.conn), s_(r.settings) {}
  int Run();

 private:
  // The cache's answer: kProxyFetched when the copy answered, kProxyNotInCache, or 1 to fetch.
  int FromCache(std::string& request);
  int Fetch(const std::string& request);
  // A format with one number may leave `b` out: printf ignores surplus arguments.
  void ErrorLog(const char* format, int a, int b = 0) {
    char line[1200];
    std::snprintf(line, sizeof line, format, a, b);
    r_.window.WriteErrorLog(line);
  }

  server::Request& r_;
  ClientConnection& c_;
  const shell::Settings& s_;
  FtpCallArgs args_;
  bool useCache_ = false;
};

// May change `request`: when a copy can be resumed, the If-Modified-Since line is removed, and
// Fetch then sends the shortened text. Returns that lead to a fetch keep whatever name and reason
// were set so far.
int FtpRequest::FromCache(std::string& request) {
  // Run compares the result with 1, so this value has to differ from the server codes returned
  // here.
  constexpr int kFetch = 1;
  if (!s_.Cache || r_.window.hProxyDll == nullptr || r_.window.UseCacheFile == nullptr) return kFetch;
  // A request with credentials neither reads nor writes the cache: `args_.cacheName` is still
  // empty, and Fetch registers no file for an empty name.
  if (!c_.request.Authorization.empty()) return s_.CacheOnly ? server::kProxyNotInCache : kFetch;
  char name[torlan::kCacheNameSize] = {};
  const int found = r_.window.UseCacheFile(request.c_str(), s_.CacheRoot.c_str(), name, "ftp",
                                           s_.CacheMethod);
  name[sizeof name - 1] = '\0';
  if (found == torlan::kNotCacheable) return s_.CacheOnly ? server::kProxyNotInCache : kFetch;
  // Set before the test for a missing copy, because the fetch that follows stores its answer under
  // this name. A response that may not be cached has already left without one.
  args_.cacheName = name;
  if (found == torlan::kNotCached) return s_.CacheOnly ? server::kProxyNotInCache : kFetch;
  if (found != torlan::kCached) return kFetch;
  // The other slot's file is still incomplete, so it is not read; this request fetches and becomes
  // the file's writer instead.
  if (TakeOverBusyCacheFile(r_.window, r_.slot, args_.cacheName)) {
    args_.reason = "Expires(Cache in Busy)";
    return kFetch;
  }
  // Sharing for writing lets the open succeed while another handle has the file open for writing.
  const HANDLE file = CreateFile(args_.cacheName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFetch;
  // Closes the handle on each of the many returns below.
  struct FileCloser {
    HANDLE file;
    ~FileCloser() { CloseHandle(file); }
  } closer{file};
  // In cache-only mode the client's No-Cache is ignored, as there is no fetch to fall back on.
  if (!s_.CacheOnly && s_.CacheNoCache) {
    std::string pragma;
    if (FindHeaderValue(request, "Pragma", &pragma) &&
        ascii::StartsWithIgnoringCase(pragma, "No-Cache")) {
      args_.reason = "Expires(Pragma: No-Cache)";
      return kFetch;
    }
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  FILETIME written{};
  // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides.
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) return kFetch;
  if (!GetFileTime(file, nullptr, nullptr, &written)) return kFetch;
  FtpCachedCopy copy;
  copy.block.resize(kCacheBlock);
  DWORD read = 0;
  // A failed read counts as an empty copy: JudgeFtpCopy finds no whole header and asks for a
  // re-fetch, and cache-only mode reports the copy as not in the cache.
  if (!ReadFile(file, copy.block.data(), static_cast<DWORD>(copy.block.size()), &read, nullptr)) read = 0;
  copy.block.resize(read);
  copy.fileSize = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  copy.fileTime = http_text::FileTimeToUnixTime(written);
  FtpCacheVerdict verdict;
  // Cache-only mode skips the expiry rules: a copy of any age answers if its header block ends
  // within the first 8192 bytes.
  if (!s_.CacheOnly) {
    verdict = JudgeFtpCopy(copy, FtpCacheClockFor(s_, request, std::time(nullptr)));
    if (!verdict.refetch.empty()) {
      args_.reason = verdict.refetch;
      if (verdict.resume) {
        RemoveIfModifiedSince(request);
        args_.resume = true;
        args_.resumeOffset = verdict.resumeOffset;
        args_.expectedLength = verdict.expectedLength;
        args_.lastModified = static_cast<std::time_t>(verdict.lastModified);
      }
      return kFetch;
    }
  } else if (copy.block.find("\r\n\r\n") == std::string::npos) {
    return server::kProxyNotInCache;  // an empty or torn copy answers nothing
  }
  // The copy answers: its header block alone after the 304 rewrite, else the whole file.
  server::SocketIo& io = r_.window.Io();
  bool sent;
  if (verdict.headerOnly) {
    // The find cannot fail here, since JudgeFtpCopy sets `headerOnly` only after it has found the
    // end of the header.
    const std::size_t end = copy.block.find("\r\n\r\n") + 4;
    sent = io.SendAll(c_.link.Socket, copy.block.data(), static_cast<int>(end), 0) == static_cast<int>(end);
  } else {
    // The first block is already in memory and the file position stands behind it, so the loop
    // below continues with the next byte.
    sent = io.SendAll(c_.link.Socket, copy.block.data(), static_cast<int>(copy.block.size()), 0) ==
           static_cast<int>(copy.block.size());
    std::vector<char> block(kCacheBlock);
    DWORD got = 0;
    while (sent && ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got > 0)
      sent = io.SendAll(c_.link.Socket, block.data(), static_cast<int>(got), 0) == static_cast<int>(got);
  }
  (void)sent;
  // The password is masked by FtpLogLine before the line is escaped, so the log never holds it in
  // the usual user:password form.
  c_.request.LogRequest = c_.link.LogPrefix + "\"" + server::EscapeForLog(FtpLogLine(FirstLine(request))) + "\" ";
  if (verdict.headerOnly) {
    server::ReportAnswer(r_, "304", "0");
  } else {
    server::ReportAnswer(r_, "200", "*");
  }
  // Counts as answered even when a send failed: part of the copy may have gone out, and a fetch
  // would put a second answer behind it.
  return server::kProxyFetched;
}

// Needs Run to have set OriginHost, and uses the cache name, reason and resume data FromCache left
// in `args_`. Returns kProxyNoDnsEntry or kProxyNoConnection when no control connection came
// about, before the library is called.
int FtpRequest::Fetch(const std::string& request) {
  c_.request.LogRequest = c_.link.LogPrefix + "\"" + server::EscapeForLog(FtpLogLine(FirstLine(request))) + "\" ";
  // A Host line names the server to reach, its port after ':'.
  std::string host = c_.proxy.OriginHost;
  std::string hostLine;
  // Without a Host line, the host and port that Run took from the URL stay in use.
  if (FindHeaderValue(request, "Host", &hostLine) && !hostLine.empty())
    host = hostLine.substr(0, std::min(hostLine.find_first_of(" \r\n"), server::kOriginHostMax));
  int port = kFtpControlPort;
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    // "host:2121" gives 2121, while "host:0", "host:70000" and "host:abc" fall back to 21.
    if (port <= 0 || port > 65535) port = kFtpControlPort;
    // Cut only after the port was read from the same string; the lookup needs the bare name.
    host.erase(colon);
  }
  c_.proxy.OriginHost = host;
  c_.proxy.OriginPort = port;
  r_.window.Frame->SetStatus(kResolvingStatus.In(!s_.English), r_.slot);
  // A dotted address is used as it stands: no reverse lookup that a missing PTR record fails.
  winsock::HostRecord record;
  std::uint32_t address = inet_addr(host.c_str());
  if (address == INADDR_NONE && host != "255.255.255.255") {
    if (host.empty() || !winsock::LookupHostByName(host.c_str(), &record) || record.addresses.empty()) {
      char line[1200];
      std::snprintf(line, sizeof line, "Could not resolve the host %.1000s for Thread %d\r\n",
                    host.c_str(), r_.slot);
      r_.window.WriteErrorLog(line);
      c_.proxy.OriginHost.clear();
      return server::kProxyNoDnsEntry;
    }
    // Only the first address is tried; if it refuses, the request fails.
    address = record.addresses.front();
  }
  const SOCKET control = socket(AF_INET, SOCK_STREAM, 0);
  if (control == INVALID_SOCKET) {
    char line[1200];
    std::snprintf(line, sizeof line, "Proxy: Can't open socket: %.256s (socket error %d)\r\n",
                  c_.request.LogRequest.c_str(), WSAGetLastError());
    c_.request.LogLine = line;
    r_.window.WriteProxyLog(line);
    return server::kProxyNoConnection;
  }
  r_.window.Frame->SetStatus(kConnectingStatus.In(!s_.English), r_.slot);
  wsa::sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = address;
  if (connect(control, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // Read before closesocket, which may replace the thread's last socket error.
    const int error = WSAGetLastError();
    closesocket(control);
    ErrorLog("Proxy: Can't connect the server (socket error %d)\r\n", error);
    return server::kProxyNoConnection;
  }
  // Stored only once connected: CallFtp takes the control socket from here.
  c_.proxy.OriginSocket = control;
  c_.proxy.OriginAddr = to;
  r_.window.Frame->SetStatus(kWaitingStatus.In(!s_.English), r_.slot);
  {
    // TakeOverBusyCacheFile reads the name and the writing flag under the same lock, so it never
    // sees the flag set with an old name. If this slot's busy flag is already set, the emptied
    // name also skips the journal entries and goes to the library as it is.
    win32::CriticalSectionLock lock(&server::SlotLock);
    if (c_.proxy.CacheBusy) {
      c_.cache.CacheWriting = 0;
      args_.cacheName.clear();
    } else if (!args_.cacheName.empty()) {
      c_.cache.CacheName = args_.cacheName;
      c_.cache.CacheWriting = 1;
    }
  }
  if (!args_.cacheName.empty()) {
    // Journaled at its start, the copy (or the part the library writes it under, named by the
    // client's socket) is found by the next pass, should the program end in the middle.
    r_.window.RecordInJournal(args_.cacheName);
    r_.window.RecordInJournal(torlan::CachePartName(
        args_.cacheName, static_cast<int>(GetCurrentProcessId()), c_.link.Socket));
  }
  // Blocks for the whole transfer; the library gets the client's socket as well as the control
  // connection.
  const int result = CallFtp(r_, request, args_);
  if (!args_.cacheName.empty()) {
    Journal(r_, args_.cacheName);
    c_.proxy.CacheWritten = 1;
  }
  {
    // Cleared only after the library has returned: from here on, other slots may read the file
    // instead of taking it over.
    win32::CriticalSectionLock lock(&server::SlotLock);
    c_.cache.CacheWriting = 0;
  }
  // The control socket was opened here and is closed here; resetting the field keeps the closed
  // handle from being used again.
  closesocket(control);
  c_.proxy.OriginSocket = INVALID_SOCKET;
  if (result == torlan::kFtpSendFailed) {
    ErrorLog("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError());
    return server::kProxyFetched;
  }
  // These lines end with a line feed alone.
  const bool redirect = result < -1;
  // The sign carries the kind of answer: 5000 is logged as 200 with 5000 bytes, -350 as 302 with
  // 350.
  server::ReportAnswer(r_, redirect ? "302" : "200", std::to_string(redirect ? -result : result), "\n");
  return server::kProxyFetched;
}

int FtpRequest::Run() {
  // A copy, so that removing a header line for a resume leaves the connection's buffer as
  // received.
  std::string request(RequestText(c_));
  const std::size_t lineEnd = std::min(request.find_first_of("\r\n"), request.size());
  const std::size_t scheme = FtpSchemeAt(request, lineEnd);
  if (scheme == std::string::npos) return server::kProxyNoDnsEntry;
  std::string host = UrlHost(request, scheme);
  // Keeps a ":port" from the URL, which Fetch splits off later; the no-proxy list is asked with
  // the bare name.
  c_.proxy.OriginHost = host.substr(0, kOriginHostMax);
  const std::string hostName = host.substr(0, host.find(':'));
  if (s_.ExternalProxy && !IsNoProxyHost(s_.NoProxy, hostName)) {
    // The parent fetches it: the http rules, with ExtFtpProxy chosen by the rewrite. A parent
    // that cannot be reached gets the caller's error page, not an empty answer. The connection
    // ends after it: no request behind an ftp:// one is served.
    server::EndsConnection(c_);
    const int result = ProxyRequest(r_);
    return result == server::kProxyNoConnection || result == server::kProxyNoDnsEntry ? result
                                                                                       : server::kProxyFetched;
  }
  // Must come before FromCache, which looks at the parsed Authorization.
  c_.FindHeaderEnd();
  c_.ParseRequestHeaders();
  // The default reason; FromCache replaces it when it refuses an existing copy for a cause it can
  // name.
  args_.reason = "Create";
  const int cached = FromCache(request);
  if (cached != 1) return cached;
  return Fetch(request);
}

}  // namespace

std::string FtpLogLine(std::string_view firstLine) {
  std::string line(firstLine);
  std::size_t scheme = FtpSchemeAt(line, line.size());
  if (scheme == std::string::npos) return line;
  scheme += 6;  // past "ftp://"
  const std::size_t end = std::min(line.find_first_of(" /", scheme), line.size());
  // Searching backwards from the end of the authority finds the last '@' in it, so a password
  // containing '@' is masked whole. An '@' later in the path is not considered.
  const std::size_t at = line.rfind('@', end);
  if (at == std::string::npos || at < scheme) return line;
  const std::size_t colon = line.find(':', scheme);
  // A colon behind the '@' belongs to the port and is left alone, as in "user@host:2121".
  if (colon != std::string::npos && colon < at) line.replace(colon + 1, at - colon - 1, "*");
  return line;
}

// Expects OriginSocket to be connected already. Returns the library's result, or -1 after a
// message box when the library or its export is not there.
int CallFtp(server::Request& r, const std::string& request, const FtpCallArgs& args) {
  const bool english = r.settings.English != 0;
  if (r.window.hProxyDll == nullptr) {
    ::MessageBox(nullptr, kNoLibrary.In(!english), kErrorCaption.In(!english), MB_OK);
    return -1;
  }
  const auto ftp = win32::GetProcAddressAs<torlan::FTPFn>(r.window.hProxyDll, "FTP");
  if (ftp == nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, kNoExport.In(!english), static_cast<unsigned>(GetLastError()));
    ::MessageBox(nullptr, text, kErrorCaption.In(!english), MB_OK);
    return -1;
  }
  const std::string header = "MIME-Version: 1.0\r\nServer: " + std::string(http_text::kProductName) + "\r\n";
  // The library takes the length as two 32-bit halves, low first: 5368709120 is passed as
  // 1073741824 and 1.
  const std::uint64_t length = static_cast<std::uint64_t>(args.expectedLength);
  const ClientConnection& c = r.conn;
  return ftp(0, c.proxy.OriginSocket, request.c_str(), r.settings.InBufSize, r.settings.FtpUsername.c_str(),
             r.settings.FtpPassword.c_str(), args.cacheName.c_str(), c.request.Japanese ? 0 : 1,
             args.reason.c_str(), header.c_str(), args.resume ? 1 : 0, args.resumeOffset, args.lastModified,
             static_cast<DWORD>(length & 0xffffffffu), static_cast<DWORD>(length >> 32), c.link.Socket);
}

int ProxyFtpRequest(server::Request& r) { return FtpRequest(r).Run(); }

}  // namespace proxy
