// An http:// request fetched from the origin or the parent proxy: the cache's decision, the
// request sent with its body, the response relayed and written to the cache.
#include "proxy/origin_fetch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http_text/http_date.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "proxy/cache_decision.h"
#include "proxy/cache_writer.h"
#include "proxy/cached_response.h"
#include "proxy/chunked_decoder.h"
#include "proxy/resume_range.h"
#include "proxy/request_rewrite.h"
#include "proxy/status_texts.h"
#include "server/answer.h"
#include "server/cache_journal.h"
#include "server/client_connection.h"
#include "server/host_cache.h"
#include "server/content_producers.h"
#include "server/error_response.h"
#include "server/error_texts.h"
#include "server/http_window.h"
#include "server/request_end.h"
#include "server/socket_io.h"
#include "shell/local_text.h"
// After the window layer's headers, whose MAKEWORD is a function.
#include "platform/winsock/winsock.h"
#include "text/ascii.h"

namespace proxy {
namespace {

using server::ClientConnection;
using server::httpWindow;
using server::SocketIo;

constexpr std::size_t kBlockMin = 8192;
// A connect that finds no buffers is tried again this often, this many times.
constexpr DWORD kNoBuffersPauseMs = 100;
constexpr int kConnectAttempts = 200;

const shell::LocalText kResolvingStatus("Resolving address %s...", "%sのｱﾄﾞﾚｽを検索中...");
// An origin that sends nothing for this long ends the response: without a length, and with one.
constexpr DWORD kIdleOpenEndedMs = 301 * 1000;
constexpr DWORD kIdleWithLengthMs = 601 * 1000;

std::string Formatted(const char* format, int a, int b = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The origin socket, published in the connection's OriginSocket so that a stop of the server
// can close it (which wakes this thread from its waits); closed when the fetch ends, however it
// ends, unless the stop took it.
struct OriginSocket {
  std::atomic<SOCKET>& shared;
  SOCKET s = INVALID_SOCKET;
  explicit OriginSocket(std::atomic<SOCKET>& published) : shared(published) {}
  OriginSocket(const OriginSocket&) = delete;
  OriginSocket& operator=(const OriginSocket&) = delete;
  void Open() {
    s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET) shared.store(s);
  }
  ~OriginSocket() {
    if (s != INVALID_SOCKET && shared.exchange(INVALID_SOCKET) == s) closesocket(s);
  }
};

// The response's framing, from its status and header block.
struct ResponseHead {
  int status = 0;
  std::string block;  // status line, header lines, blank line
  bool chunked = false;
  bool hasLength = false;
  std::int64_t length = 0;
};

bool ParseResponseHead(std::string_view text, ResponseHead* head) {
  head->block = std::string(text);
  const std::size_t blank = head->block.find(' ');
  const std::size_t lineEnd = head->block.find('\n');
  if (blank == std::string::npos || blank > lineEnd) return false;
  std::string_view code = std::string_view(head->block).substr(blank);
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  if (code.size() < 3) return false;
  head->status = 0;
  for (int i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    head->status = head->status * 10 + (code[i] - '0');
  }
  std::string value;
  if (FindHeaderValue(head->block, "Transfer-Encoding", &value))
    head->chunked = value.find("chunked") != std::string::npos ||
                    value.find("Chunked") != std::string::npos;
  if (!head->chunked && FindHeaderValue(head->block, "Content-Length", &value)) {
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || length < 0) return false;
    head->hasLength = true;
    head->length = length;
  }
  return true;
}

class Fetch {
 public:
  explicit Fetch(server::Request& r)
      : r_(r), c_(r.conn), s_(r.settings), io_(r.window.Io()),
        buffer_(std::max<std::size_t>(kBlockMin, r.settings.InBufSize)) {}

  int Run();

 private:
  // The cache's part of a request: the decision, and what the fetch does with the file.
  int DecideFromCache(std::string& block);
  int ServeFromCache(bool revalidated);
  bool MayStore(const ResponseHead& head) const;
  void StoreBlock(std::string_view bytes) {
    if (writer_ && !bytes.empty()) writer_->Write(bytes.data(), static_cast<int>(bytes.size()));
  }
  void EndCacheWrite(const ResponseHead& head);
  void CloseCacheFile() {
    if (cacheFile_ != INVALID_HANDLE_VALUE) CloseHandle(cacheFile_);
    cacheFile_ = INVALID_HANDLE_VALUE;
    c_.cache.CacheFile = INVALID_HANDLE_VALUE;
  }

  void ErrorLog(const std::string& line) { r_.window.WriteErrorLog(line.c_str()); }
  // The slot's status line in the window.
  void ShowStatus(const char* text) {
    if (r_.window.Frame != nullptr) r_.window.Frame->SetStatus(text, r_.slot);
  }
  int Resolve(const ProxyTarget& target, wsa::sockaddr_in* address);
  bool SendBody(SOCKET origin);
  bool ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest);
  void RelayBody(SOCKET origin, const ResponseHead& head, std::string rest);
  bool ToClient(std::string_view bytes, bool chunked) {
    if (bytes.empty()) return true;
    return io_.SendChunk(c_.link.Socket, bytes.data(), static_cast<int>(bytes.size()), chunked) >= 0;
  }

  server::Request& r_;
  ClientConnection& c_;
  const shell::Settings& s_;
  SocketIo& io_;
  std::vector<char> buffer_;
  std::int64_t received_ = 0;
  bool head_ = false;
  bool options_ = false;
  bool bodyRequest_ = false;
  bool authorized_ = false;  // the request carries credentials
  // The cache: whether it is in use for this request, the file's name, the reason label, the
  // decision that sent the request to the origin, the open cached copy (revalidation and
  // resume), the resume's plan, and the writer of the new copy.
  bool cacheOn_ = false;
  std::string cacheName_;
  std::string label_ = kCreateLabel;
  CacheDecision decision_;
  HANDLE cacheFile_ = INVALID_HANDLE_VALUE;
  ResumePlan resume_;
  std::int64_t skip_ = 0;  // origin body bytes the client already has from the cache
  std::unique_ptr<CacheWriter> writer_;
  bool bodyWhole_ = false;
};

int Fetch::Resolve(const ProxyTarget& target, wsa::sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<std::uint16_t>(target.port));
  c_.proxy.OriginPort = target.port;
  char status[400];
  std::snprintf(status, sizeof status, kResolvingStatus.In(!s_.English), target.host.c_str());
  ShowStatus(status);
  // A dotted address needs no lookup.
  const std::uint32_t dotted = inet_addr(target.host.c_str());
  if (dotted != INADDR_NONE || target.host == "255.255.255.255") {
    address->sin_addr.s_addr = dotted;
    c_.proxy.OriginHost = target.host;
    c_.proxy.OriginResolved = 1;
    return 0;
  }
  // A host another slot (or this one) looked up last needs none either.
  httpWindow& w = r_.window;
  {
    std::lock_guard<std::mutex> lock(w.HostCacheLock);
    for (const std::shared_ptr<server::HostCache>& entry : w.ProxyHostCache) {
      if (entry && entry->HostEnt && target.host == entry->TargetName) {
        address->sin_addr.s_addr = entry->Address;
        c_.proxy.OriginHost = target.host;
        c_.proxy.OriginResolved = 1;
        return 0;
      }
    }
  }
  hostent* found = gethostbyname(target.host.c_str());
  const std::optional<server::HostEntry> entry = server::CopyHostEntry(found);
  if (!entry || entry->Addresses.empty()) {
    char line[1100];
    std::snprintf(line, sizeof line,
                  "Connection reset during looking up host %.1000s for Thread %d\r\n",
                  target.host.c_str(), r_.slot);
    ErrorLog(line);
    c_.proxy.OriginHost.clear();
    return server::kProxyNoDnsEntry;
  }
  address->sin_addr.s_addr = entry->Addresses.front();
  c_.proxy.OriginHost = target.host.substr(0, 255);
  // The slot's entry names the host it holds; a name too long for it is not kept.
  if (target.host.size() < sizeof server::HostCache::TargetName &&
      static_cast<std::size_t>(r_.slot) < w.ProxyHostCache.size()) {
    auto kept = std::make_shared<server::HostCache>("", "");
    std::memcpy(kept->TargetName, target.host.c_str(), target.host.size() + 1);
    kept->HostEnt = entry;
    kept->Address = entry->Addresses.front();
    kept->SockAddr = *address;
    std::lock_guard<std::mutex> lock(w.HostCacheLock);
    w.ProxyHostCache[static_cast<std::size_t>(r_.slot)] = std::move(kept);
  }
  return 0;
}

// The request body, as its Content-Length frames it, from the client to the origin.
bool Fetch::SendBody(SOCKET origin) {
  for (;;) {
    const int n = c_.ReadBody(io_, buffer_.data(), static_cast<int>(buffer_.size()));
    if (n == 0) return true;
    if (n < 0) return false;
    if (io_.SendAll(origin, buffer_.data(), n, 0) != n) {
      ErrorLog(Formatted("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError()));
      return false;
    }
  }
}

// The response's header block; interim (1xx) answers other than 101 are passed over.
bool Fetch::ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest) {
  std::string text;
  for (;;) {
    std::size_t end = text.find("\r\n\r\n");
    std::size_t next = end == std::string::npos ? std::string::npos : end + 4;
    const std::size_t lf = text.find("\n\n");
    if (lf != std::string::npos && (next == std::string::npos || lf + 2 < next)) next = lf + 2;
    if (next != std::string::npos) {
      if (!ParseResponseHead(std::string_view(text).substr(0, next), head)) return false;
      text.erase(0, next);
      if (head->status >= 100 && head->status < 200 && head->status != 101) {
        *head = ResponseHead{};
        continue;
      }
      *rest = std::move(text);
      return true;
    }
    if (text.size() > buffer_.size() * 8) return false;  // no end of the header block in sight
    if (io_.WaitReadable(origin, kIdleOpenEndedMs) != 1) return false;
    const int n = io_.Recv(origin, buffer_.data(), static_cast<int>(buffer_.size()), 0);
    if (n < 0) ErrorLog(Formatted("Proxy: nSocket[%d] error %d\r\n", origin, WSAGetLastError()));
    if (n <= 0) return false;
    received_ += n;
    text.append(buffer_.data(), static_cast<std::size_t>(n));
  }
}

void Fetch::RelayBody(SOCKET origin, const ResponseHead& head, std::string rest) {
  // A HEAD's answer, a 204 and a 304 end with their header block.
  if (head_ || head.status == 204 || head.status == 304) {
    bodyWhole_ = true;
    return;
  }
  // The bytes the client already got from the cache copy are stored but not sent again.
  auto toClient = [this](std::string_view piece, bool chunked) {
    if (skip_ > 0) {
      const std::size_t skipped = static_cast<std::size_t>(std::min<std::int64_t>(skip_, piece.size()));
      skip_ -= static_cast<std::int64_t>(skipped);
      piece.remove_prefix(skipped);
    }
    return ToClient(piece, chunked);
  };
  if (head.chunked) {
    ChunkedDecoder decoder;
    bool clientGone = false;
    auto data = [&](std::string_view piece) {
      StoreBlock(piece);
      if (!clientGone && !toClient(piece, true)) clientGone = true;
    };
    ChunkedDecoder::State state = decoder.Feed(rest, data);
    while (state == ChunkedDecoder::State::kBody && !clientGone) {
      if (io_.WaitReadable(origin, kIdleOpenEndedMs) != 1) break;
      const int n = io_.Recv(origin, buffer_.data(), static_cast<int>(buffer_.size()), 0);
      if (n <= 0) break;
      received_ += n;
      state = decoder.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), data);
    }
    // Only a body that came whole gets its last chunk: a cut one stays visibly cut.
    bodyWhole_ = state == ChunkedDecoder::State::kDone;
    if (bodyWhole_ && !clientGone) io_.SendAll(c_.link.Socket, "0\r\n\r\n", 5, 0);
    return;
  }
  std::int64_t left = head.hasLength ? head.length : INT64_MAX;
  if (static_cast<std::int64_t>(rest.size()) > left) rest.resize(static_cast<std::size_t>(left));
  StoreBlock(rest);
  if (!toClient(rest, false)) return;
  left -= static_cast<std::int64_t>(rest.size());
  const DWORD idle = head.hasLength ? kIdleWithLengthMs : kIdleOpenEndedMs;
  while (left > 0) {
    if (io_.WaitReadable(origin, idle) != 1) return;
    const int capacity = static_cast<int>(std::min<std::int64_t>(left, buffer_.size()));
    const int n = io_.Recv(origin, buffer_.data(), capacity, 0);
    // A body that only the close ends is whole when the origin closes.
    if (n == 0 && !head.hasLength) bodyWhole_ = true;
    if (n <= 0) return;
    received_ += n;
    left -= n;
    const std::string_view piece(buffer_.data(), static_cast<std::size_t>(n));
    StoreBlock(piece);
    if (!toClient(piece, false)) return;
  }
  bodyWhole_ = true;
}

// ---- The cache ---------------------------------------------------------------------------------

int Fetch::DecideFromCache(std::string& block) {
  httpWindow& w = r_.window;
  cacheOn_ = s_.Cache && w.UseCacheFile != nullptr && w.MakeCacheFile != nullptr;
  if (!cacheOn_) return server::kProxyFetched;
  const bool only = s_.CacheOnly != 0;
  char name[torlan::kCacheNameSize] = {};
  const int use = w.UseCacheFile(block.c_str(), s_.CacheRoot.c_str(), name, "http", s_.CacheMethod);
  c_.cache.Cacheable = 1;
  if (use == torlan::kNotCacheable) {
    c_.cache.Cacheable = 0;
    return only ? server::kProxyNotInCache : server::kProxyFetched;
  }
  cacheName_ = name;
  if (use == torlan::kNotCached) return only ? server::kProxyNotInCache : server::kProxyFetched;
  if (use == torlan::kCacheNameIsFolder) {
    c_.cache.Cacheable = 0;
    if (!only) return server::kProxyFetched;
    SendDirectoryRedirect(r_, block);
    server::ReportAnswer(r_, "302", "**");
    return server::kProxyDirectoryRedirect;
  }
  c_.cache.NotModified = 0;
  c_.cache.Revalidating = 0;
  // The copy is opened unless a connection is writing it: no writer starts on it meanwhile.
  CachedCopy copy;
  copy.busy = OpenUnlessBeingWritten(cacheName_, [&] {
    cacheFile_ = CreateFile(cacheName_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  std::string first;
  if (!copy.busy) {
    if (cacheFile_ == INVALID_HANDLE_VALUE) {
      copy.opened = false;
      char line[1200];
      std::snprintf(line, sizeof line, "Cache: could not open the cached file: %.1000s\r\n",
                    cacheName_.c_str());
      ErrorLog(line);
    } else {
      DWORD high = 0;
      const DWORD low = GetFileSize(cacheFile_, &high);
      copy.size = (std::uint64_t{high} << 32) | low;
      FILETIME written{};
      GetFileTime(cacheFile_, nullptr, nullptr, &written);
      copy.fileTime = http_text::FileTimeToUnixTime(written);
      first.resize(kCacheBlockSize);
      std::size_t have = 0;
      DWORD read = 0;
      while (have < first.size() &&
             ReadFile(cacheFile_, first.data() + have, static_cast<DWORD>(first.size() - have),
                      &read, nullptr) &&
             read > 0) {
        have += read;
      }
      first.resize(have);
      copy.first = first;
    }
  }
  c_.cache.CacheFile = cacheFile_;
  CacheRequest request{block, head_, options_};
  CacheRules rules;
  rules.cacheOnly = only;
  rules.noCache = s_.CacheNoCache != 0;
  rules.expiryCheck = s_.CacheExpiryCheck != 0;
  rules.lastModifiedFactor = s_.CacheLastModifiedFactor;
  rules.defaultExpiryMinutes = s_.CacheDefaultExpiry;
  rules.now = r_.now;
  decision_ = DecideCache(request, copy, rules);
  label_ = decision_.label;
  c_.cache.NotModified = decision_.notModified ? 1 : 0;
  if (decision_.action == CacheDecision::kServe) return ServeFromCache(false);
  if (decision_.action == CacheDecision::kNotInCache) {
    CloseCacheFile();
    return server::kProxyNotInCache;
  }
  if (decision_.interrupted) {
    RemoveHeaderLines(block, "If-Modified-Since", true);
    RemoveHeaderLines(block, "If-none-Match", true);
    std::string range;
    if (FindHeaderValue(block, "Range", &range)) {
      c_.cache.ClientRange = 1;
      label_ = "Expires(InterruptedData - Range Request)";
    }
    if (AddResumeRange(block, std::string_view(first).substr(0, decision_.headerLength), copy.size,
                       &resume_)) {
      c_.cache.ProxyRange = 1;
      c_.cache.RangeCachedSize = resume_.cachedBodySize;
      c_.cache.RangeClientStart = resume_.clientStart;
      label_ = "Expires(InterruptedData - Proxy Range Request)";
      return server::kProxyFetched;  // the file stays open for the answer
    }
  } else if (decision_.revalidate) {
    c_.cache.Revalidating = 1;
    std::size_t lineEnd = block.find("\r\n");
    lineEnd = lineEnd == std::string::npos ? block.find('\n') + 1 : lineEnd + 2;
    const std::int64_t lm =
        http_text::ParseHeaderDate("Last-Modified: " + decision_.lastModified);
    block.insert(lineEnd, "If-Modified-Since: " + http_text::FormatHeaderDate(lm) + "\r\n");
    return server::kProxyFetched;
  }
  CloseCacheFile();
  return server::kProxyFetched;
}

// The cached response answers: whole, as a 304, or after the origin's 304 to a revalidation.
int Fetch::ServeFromCache(bool revalidated) {
  const bool headerOnly = head_ || decision_.notModified;
  SendCachedFile(r_, cacheFile_, decision_.header, static_cast<std::int64_t>(decision_.headerLength),
                 -1, headerOnly);
  if (revalidated) {
    // The copy is as fresh as the origin's answer says.
    HANDLE touch = CreateFile(cacheName_.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const FILETIME now = http_text::UnixTimeToFileTime(win32::CurrentUnixTime());
    if (touch == INVALID_HANDLE_VALUE || !SetFileTime(touch, nullptr, nullptr, &now))
      ErrorLog(Formatted("Cache: SetFileTime fails, error = %d\r\n", static_cast<int>(GetLastError())));
    if (touch != INVALID_HANDLE_VALUE) CloseHandle(touch);
  }
  CloseCacheFile();
  server::ReportAnswer(r_, revalidated ? "200" : (decision_.notModified ? "304" : "200"),
                       revalidated ? "**" : "*");
  return server::kProxyFromCache;
}

// A shared cache keeps no answer to a request with credentials, nor one its origin marks
// private or not to be stored. Nor one that varies with the request's headers: the cache keeps
// one copy per URL, which another client's request might not have chosen (a gzip body for a
// client that takes none).
bool Fetch::MayStore(const ResponseHead& head) const {
  if (!cacheOn_ || cacheName_.empty() || !c_.cache.Cacheable || head_ || bodyRequest_) return false;
  if (authorized_) return false;
  std::string value;
  if (FindHeaderValue(head.block, "Vary", &value)) return false;
  if (FindHeaderValue(head.block, "Cache-Control", &value)) {
    std::string lower(value);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find("private") != std::string::npos || lower.find("no-store") != std::string::npos)
      return false;
  }
  return true;
}

void Fetch::EndCacheWrite(const ResponseHead& head) {
  if (!writer_) return;
  // A body without a length that did not come whole would be taken for a whole one later; a
  // short one with a length is resumed by the next request.
  if (!bodyWhole_ && (head.chunked || !head.hasLength)) writer_->Abandon();
  const bool wrote = writer_->Wrote();
  writer_->End();
  c_.cache.CacheWriting = 0;
  if (wrote) {
    c_.proxy.CacheWritten = 1;
    r_.window.JournalCacheFile(cacheName_);
  }
  writer_.reset();
}

int Fetch::Run() {
  server::EndsConnection(c_);
  c_.FindHeaderEnd();
  c_.ParseRequestHeaders();
  const std::string_view text(c_.buffer.IncomingDataBuffer,
                              static_cast<std::size_t>(std::max(0, c_.buffer.BytesInBuffer)));
  const std::optional<server::HeaderBlockEnd> end = c_.HeaderBlock();
  const server::RequestFraming framing = c_.Framing();
  std::string block(text.substr(0, end ? end->next : 0));
  const std::string firstLine = block.substr(0, std::min(block.find_first_of("\r\n"), std::size_t{1024}));
  c_.request.LogRequest = c_.link.LogPrefix + "\"" + server::EscapeForLog(firstLine) + "\" ";
  // A body this proxy could not frame as the origin will (a chunked request among them) is
  // refused rather than passed on for the origin to read as it likes.
  if (!end || !framing.sound) {
    server::Refuse(r_, 400, server::kStatusInvalid, server::texts::kInvalidRequest);
    server::SendErrorResponse(r_);
    return server::kProxyFetched;
  }
  c_.request.ContentLength = framing.length;
  head_ = ascii::StartsWithIgnoringCase(block, "HEAD ");
  options_ = ascii::StartsWithIgnoringCase(block, "OPTIONS ");
  bodyRequest_ = ascii::StartsWithIgnoringCase(block, "POST ") ||
                 ascii::StartsWithIgnoringCase(block, "PUT ");
  std::string credentials;
  authorized_ = FindHeaderValue(block, "Authorization", &credentials);
  c_.cache = {};
  c_.proxy.CacheBusy = 0;
  if (const int decided = DecideFromCache(block); decided != server::kProxyFetched) return decided;
  // Whatever way the fetch ends, a copy left open is closed.
  struct CloseCopy {
    Fetch* f;
    ~CloseCopy() { f->CloseCacheFile(); }
  } closeCopy{this};
  ProxyTarget target = RewriteProxyRequest(block, s_);
  AddProxyHeaders(block, s_, c_.link.RemoteAddr, r_.window.HostName);

  wsa::sockaddr_in address;
  if (int failed = Resolve(target, &address)) return failed;
  OriginSocket origin(c_.proxy.OriginSocket);
  origin.Open();
  if (origin.s == INVALID_SOCKET) {
    char line[1200];
    std::snprintf(line, sizeof line, "Proxy: Can't open socket: %.1023s (socket error %d)\r\n",
                  c_.request.LogRequest.c_str(), WSAGetLastError());
    ErrorLog(line);
    return server::kProxyNoConnection;
  }
  ShowStatus(kConnectingStatus.In(!s_.English));
  for (int attempt = 1;; ++attempt) {
    if (connect(origin.s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = WSAGetLastError();
    if (error != WSAENOBUFS || attempt >= kConnectAttempts) {
      ErrorLog(Formatted("Proxy: Can't connect the server (socket error %d)\r\n", error));
      return server::kProxyNoConnection;
    }
    Sleep(kNoBuffersPauseMs);
  }
  if (io_.SendAll(origin.s, block.data(), static_cast<int>(block.size()), 0) !=
      static_cast<int>(block.size())) {
    ErrorLog(Formatted("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError()));
    return server::kProxyNoConnection;
  }
  // A body that stops short ends the fetch; the client, if still there, gets the 500 page.
  if (!SendBody(origin.s)) {
    return server::kProxyNoConnection;
  }
  ShowStatus(kWaitingStatus.In(!s_.English));
  ResponseHead head;
  std::string rest;
  if (!ReceiveHead(origin.s, &head, &rest)) {
    return server::kProxyNoConnection;
  }
  // The origin's 304 to the proxy's own revalidation: the client, who asked for no condition,
  // gets the cached response.
  if (head.status == 304 && c_.cache.Revalidating) {
    c_.cache.NotModified = 0;
    return ServeFromCache(true);
  }
  // The hop-by-hop lines are this connection's own; the client's ends after this answer.
  std::string stored = head.block;
  RemoveHeaderLines(stored, "Proxy-", false);
  for (const char* name : {"Keep-Alive", "Trailers", "Connection", "Transfer-Encoding", "Via"})
    RemoveHeaderLines(stored, name, true);
  // What may go into the cache: a cacheable status, not a redirect to the URL itself; a 206
  // only as the rest of the interrupted copy it was asked for.
  const bool resumed = head.status == 206 && c_.cache.ProxyRange &&
                       RangeStartsAt(head.block, resume_.cachedBodySize);
  const bool selfRedirect = head.status == 301 && IsSelfRedirect(firstLine, head.block);
  const bool cacheableStatus = head.status == 200 || head.status == 302 || head.status == 301 ||
                               head.status == 303 || head.status == 401;
  if (!(cacheableStatus && !selfRedirect) && !resumed) c_.cache.Cacheable = 0;
  if (resumed) c_.cache.Cacheable = 1;
  const bool store = MayStore(head) && (head.status != 206 || resumed);
  if (store) {
    c_.cache.CacheWriting = 1;
    c_.cache.CacheName = cacheName_;
    httpWindow& w = r_.window;
    const std::string root = s_.CacheRoot, name = cacheName_, label = label_;
    auto write = [&w, root, name, label, resumed](const char* data, int length, bool first) {
      int n = length;
      w.MakeCacheFile(data, root.c_str(), name.c_str(), first && !resumed ? 1 : 0, &n,
                      label.c_str());
    };
    writer_ = std::make_unique<CacheWriter>(cacheName_, &c_.proxy.CacheBusy, write);
    if (resumed) {
      char line[1200];
      std::snprintf(line, sizeof line, " %s: %.1000s\r\n", label_.c_str(), cacheName_.c_str());
      r_.window.WriteCacheLog(line);
    } else {
      StoreBlock(stored);
    }
  }
  bool sent = false;
  const bool bodyless = head_ || head.status == 204 || head.status == 304;
  if (resumed && !c_.cache.ClientRange) {
    // The client asked for the whole response: the cached part, then the origin's rest.
    sent = SendCachedFile(r_, cacheFile_, decision_.header,
                          static_cast<std::int64_t>(decision_.headerLength),
                          static_cast<std::int64_t>(decision_.headerLength) + resume_.cachedBodySize,
                          head_);
  } else if (resumed && resume_.clientStart != resume_.cachedBodySize) {
    // The client's own range: from the cache up to what it holds, the rest from the origin.
    sent = SendCachedRange(r_, cacheFile_, std::string_view(decision_.header), resume_, head_);
    skip_ = std::max<std::int64_t>(0, resume_.clientStart - resume_.cachedBodySize);
  } else {
    std::string out = stored;
    if (head.chunked && !head_) AddHeaderLine(out, "Transfer-Encoding: chunked\r\n");
    AddHeaderLine(out, "Connection: close\r\n");
    // A body already received goes out with the header block in one send: a second small
    // send would wait for the client's delayed acknowledgement of the first.
    if (!head.chunked && !bodyless && !rest.empty()) {
      const std::int64_t take =
          head.hasLength ? std::min<std::int64_t>(head.length, rest.size()) : rest.size();
      const std::string_view piece(rest.data(), static_cast<std::size_t>(take));
      StoreBlock(piece);
      out.append(piece);
      head.length -= take;
      rest.clear();
    }
    sent = io_.SendAll(c_.link.Socket, out.data(), static_cast<int>(out.size()), 0) ==
           static_cast<int>(out.size());
  }
  if (sent) {
    RelayBody(origin.s, head, std::move(rest));
  }
  EndCacheWrite(head);
  // A cached redirect to the URL itself would send its clients round in a circle.
  if ((head.status == 301 || head.status == 302 || head.status == 303) && store &&
      IsSelfRedirect(firstLine, head.block)) {
    DeleteCacheFileUnlessWritten(cacheName_);
  }
  server::ReportAnswer(r_, std::to_string(head.status), std::to_string(received_));
  return server::kProxyFetched;
}

}  // namespace

int ProxyHttp(server::Request& r) { return Fetch(r).Run(); }

}  // namespace proxy
