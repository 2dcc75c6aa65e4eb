// An http:// request fetched from the origin or the parent proxy: the cache's decision, the
// request sent with its body, the response relayed and written to the cache.
#include "proxy/origin_fetch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http_text/http_date.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "proxy/cache_decision.h"
#include "proxy/cache_invalidation.h"
#include "proxy/cache_writer.h"
#include "proxy/cached_response.h"
#include "proxy/chunked_decoder.h"
#include "proxy/fetch_timing.h"
#include "proxy/proxy_pipeline.h"
#include "proxy/response_head.h"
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
#include "text/ascii.h"
// After the window layer's headers, whose MAKEWORD is a function.
#include "platform/winsock/winsock.h"

namespace proxy {
namespace {

using server::ClientConnection;
using server::httpWindow;
using server::SocketIo;

constexpr std::size_t kBlockMin = 8192;

const shell::LocalText kResolvingStatus("Resolving address %s...", "%sのｱﾄﾞﾚｽを検索中...");
// A header block the origin ended without its blank line gets one: a CR LF after a line ended
// by CR LF, a LF after one ended by LF, else the line's end and the blank line.
void CompleteHeaderBlock(std::string& text) {
  if (text.ends_with("\r\n")) {
    text += "\r\n";
  } else if (text.ends_with("\n")) {
    text += "\n";
  } else {
    text += "\r\n\r\n";
  }
}

// A header line ended as the lines of `block` end: LF alone when its blank line is LF alone.
std::string LineInBlock(std::string_view block, std::string_view line) {
  const bool lineFeeds = block.size() >= 2 && block.substr(block.size() - 2) == "\n\n" &&
                         (block.size() < 3 || block[block.size() - 3] != '\r');
  return std::string(line) + (lineFeeds ? "\n" : "\r\n");
}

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

class Fetch {
 public:
  explicit Fetch(server::Request& r)
      : r_(r), c_(r.conn), s_(r.settings), io_(r.window.Io()),
        buffer_(std::max<std::size_t>(kBlockMin, r.settings.InBufSize)),
        origin_(r.conn.proxy.OriginSocket) {}

  // Whatever way the fetch ends, a copy left open is closed.
  ~Fetch() { CloseCacheFile(); }
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;

  int Run();

 private:
  // LookUpCacheName's result when a cached copy exists and the rules decide.
  static constexpr int kCachedCopy = 2;

  bool PrepareRequest();
  // The cache's part of a request: the decision, and what the fetch does with the file.
  int DecideFromCache(std::string& block);
  int LookUpCacheName(const std::string& block);
  void ReadCachedCopy(CachedCopy* copy, std::string* first);
  CacheRules CacheRulesNow() const;
  int ApplyCacheDecision(std::string& block, const CachedCopy& copy, const std::string& first);
  bool PrepareResume(std::string& block, const CachedCopy& copy, const std::string& first);
  void AddRevalidation(std::string& block);
  int ServeFromCache(bool revalidated);
  bool MayStore(const ResponseHead& head) const;
  void StoreBlock(std::string_view bytes) {
    if (writer_ && !bytes.empty()) writer_->Write(bytes.data(), static_cast<int>(bytes.size()));
  }
  void EndCacheWrite();
  void RetireChangedCopies(const ResponseHead& head);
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
  int Connect(const wsa::sockaddr_in& address);
  // AwaitConnect's word for a client that left during the connect.
  static constexpr int kClientLeft = -1;
  int AwaitConnect();
  bool SendRequest();
  static std::string RelayedHeaders(const ResponseHead& head);
  bool StartCacheWrite(const ResponseHead& head, const std::string& stored, bool resumed);
  bool SendAnswerHead(ResponseHead& head, const std::string& stored, bool resumed,
                      std::string& rest);
  int EndFetch(const ResponseHead& head, bool stored);
  void KeepAliveFromOrigin(const ResponseHead& head);
  std::int64_t KeepAliveFromCache(bool headerOnly);
  bool SendBody(SOCKET origin);
  enum class Wait { kData, kIdle, kEnd };
  bool ClientLeft(bool closedCounts = true);
  Wait AwaitOrigin(SOCKET origin, int* idle, bool withLength);
  int ReceiveFromOrigin(SOCKET origin, int capacity);
  bool ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest);
  void RelayBody(SOCKET origin, const ResponseHead& head, std::string rest);
  bool ToClient(std::string_view bytes, bool chunked) {
    if (bytes.empty()) return true;
    if (io_.SendChunk(c_.link.Socket, bytes.data(), static_cast<int>(bytes.size()), chunked) >= 0)
      return true;
    clientGone_ = true;
    return false;
  }

  server::Request& r_;
  ClientConnection& c_;
  const shell::Settings& s_;
  SocketIo& io_;
  std::vector<char> buffer_;
  OriginSocket origin_;
  std::string block_;      // the request's header block, rewritten for the origin
  std::string firstLine_;  // its request line as the client sent it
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
  std::uint64_t cachedSize_ = 0;  // the open copy's size
  ResumePlan resume_;
  std::int64_t skip_ = 0;  // origin body bytes the client already has from the cache
  std::unique_ptr<CacheWriter> writer_;
  bool bodyWhole_ = false;
  bool clientGone_ = false;  // a send to the client failed
  bool rechunk_ = false;     // a chunked body goes to the client chunked again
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

// ---- Waiting for the origin -------------------------------------------------------------------

// Whether the client has gone (failed, or with `closedCounts` closed), looked at without
// waiting; logged when so. A client that only ended its sending side after its request still
// waits for the answer: its close counts only once the origin has kept it waiting a pass.
bool Fetch::ClientLeft(bool closedCounts) {
  const SOCKET client = c_.link.Socket;
  const int ready = io_.WaitReadableOrError(client, 0);
  if (ready < 0) {
    const int error = WSAGetLastError();
    ErrorLog(error == WSAECONNRESET ? std::string("Proxy: client abort.\r\n")
                                    : Formatted("Proxy: ClientSocket[%d] select error %d\r\n",
                                                static_cast<int>(client), error));
    return true;
  }
  if (ready > 0 && closedCounts && io_.PeekSocket(client) <= 0) {
    ErrorLog(Formatted("Proxy: ClientSocket[%d] select returns %d, supposed to be client abort\r\n",
                       static_cast<int>(client), ready));
    return true;
  }
  return false;
}

// One pass of the wait for the origin: kData, kIdle (counted in *idle; the client was looked
// at), or kEnd when the wait is over (logged).
Fetch::Wait Fetch::AwaitOrigin(SOCKET origin, int* idle, bool withLength) {
  const int ready = io_.WaitReadable(origin, Timing().passMs);
  if (ready < 0) {
    const int error = WSAGetLastError();
    ErrorLog(error == WSAECONNRESET
                 ? Formatted("Proxy: nSocket[%d] select reset\r\n", static_cast<int>(origin))
                 : Formatted("Proxy: nSocket[%d] select error %d while waiting for server response\r\n",
                             static_cast<int>(origin), error));
    return Wait::kEnd;
  }
  if (ready > 0) {
    *idle = 0;
    return Wait::kData;
  }
  ++*idle;
  if (*idle > (withLength ? Timing().idlePassesWithLength : Timing().idlePassesOpenEnded)) {
    ErrorLog(withLength ? "Proxy: Server response timeout(10min). Connection abort.\r\n"
                        : "Proxy: Server response timeout(5min). Connection abort.\r\n");
    return Wait::kEnd;
  }
  if (ClientLeft()) return Wait::kEnd;
  if (*idle % Timing().idlePassesLogEvery == 0)
    ErrorLog(Formatted("Proxy: ServerSocket[%d] select timeout(%dth) and continue...\r\n",
                       static_cast<int>(origin), *idle));
  return Wait::kIdle;
}

// One receive from the origin into the buffer: its byte count, 0 when the origin closed, -1 on
// an error (logged; the client's connection ends).
int Fetch::ReceiveFromOrigin(SOCKET origin, int capacity) {
  const int n = io_.Recv(origin, buffer_.data(), capacity, 0);
  if (n < 0) {
    ErrorLog(Formatted("Proxy: nSocket[%d] error %d\r\n", static_cast<int>(origin), WSAGetLastError()));
    server::EndsConnection(c_);
  }
  return n;
}

// The response's header block; interim (1xx) answers other than 101 are passed over. A block
// the origin ended without its blank line (by closing, or by sending no more for a while) is
// completed; an answer that does not start as "HTTP/" is a version 0.9 one, all body.
bool Fetch::ReceiveHead(SOCKET origin, ResponseHead* head, std::string* rest) {
  std::string text;
  int idle = 0;
  for (;;) {
    std::size_t end = text.find("\r\n\r\n");
    std::size_t next = end == std::string::npos ? std::string::npos : end + 4;
    const std::size_t lf = text.find("\n\n");
    if (lf != std::string::npos && (next == std::string::npos || lf + 2 < next)) next = lf + 2;
    if (next != std::string::npos) {
      if (!ParseResponseHead(std::string_view(text).substr(0, next), head)) {
        // Neither relayed nor stored: no one can tell where such a body ends.
        if (!head->problem.empty())
          ErrorLog("Proxy: the server's response is refused: " + head->problem + "\r\n");
        return false;
      }
      text.erase(0, next);
      if (head->status >= 100 && head->status < 200 && head->status != 101) {
        *head = ResponseHead{};
        continue;
      }
      *rest = std::move(text);
      return true;
    }
    if (!text.empty() && !std::string_view("HTTP/").starts_with(std::string_view(text).substr(0, 5))) {
      *head = ResponseHead{};
      head->status = 200;
      head->http09 = true;
      *rest = std::move(text);
      return true;
    }
    if (text.size() > buffer_.size() * 8) return false;  // no end of the header block in sight
    const Wait wait = AwaitOrigin(origin, &idle, false);
    if (wait == Wait::kEnd) return false;
    if (wait == Wait::kIdle) {
      if (text.empty() || idle < Timing().headerRestPasses) continue;
      CompleteHeaderBlock(text);
      continue;
    }
    const int n = ReceiveFromOrigin(origin, static_cast<int>(buffer_.size()));
    if (n < 0) return false;
    if (n == 0) {
      if (text.empty()) return false;
      CompleteHeaderBlock(text);
      continue;
    }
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
  int idle = 0;
  if (head.chunked) {
    ChunkedDecoder decoder;
    auto data = [&](std::string_view piece) {
      received_ += static_cast<std::int64_t>(piece.size());
      StoreBlock(piece);
      if (!clientGone_) toClient(piece, rechunk_);
    };
    ChunkedDecoder::State state = decoder.Feed(rest, data);
    while (state == ChunkedDecoder::State::kBody && !clientGone_) {
      const Wait wait = AwaitOrigin(origin, &idle, false);
      if (wait == Wait::kEnd) break;
      if (wait == Wait::kIdle) continue;
      const int n = ReceiveFromOrigin(origin, static_cast<int>(buffer_.size()));
      if (n <= 0) break;
      state = decoder.Feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), data);
    }
    // Only a body that came whole gets its last chunk: a cut one stays visibly cut.
    bodyWhole_ = state == ChunkedDecoder::State::kDone;
    if (bodyWhole_ && rechunk_ && !clientGone_ && io_.SendAll(c_.link.Socket, "0\r\n\r\n", 5, 0) != 5)
      clientGone_ = true;
    return;
  }
  std::int64_t left = head.hasLength ? head.length : INT64_MAX;
  if (static_cast<std::int64_t>(rest.size()) > left) rest.resize(static_cast<std::size_t>(left));
  received_ += static_cast<std::int64_t>(rest.size());
  StoreBlock(rest);
  if (!toClient(rest, false)) return;
  left -= static_cast<std::int64_t>(rest.size());
  while (left > 0) {
    const Wait wait = AwaitOrigin(origin, &idle, head.hasLength);
    if (wait == Wait::kEnd) return;
    if (wait == Wait::kIdle) continue;
    const int capacity = static_cast<int>(std::min<std::int64_t>(left, buffer_.size()));
    const int n = ReceiveFromOrigin(origin, capacity);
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

// The cache's answer to the request, tried in order: whether the cache is in use at all,
// what the library knows of the URL, the copy's first block, then the re-fetch rules.
int Fetch::DecideFromCache(std::string& block) {
  httpWindow& w = r_.window;
  cacheOn_ = s_.Cache && w.UseCacheFile != nullptr && w.MakeCacheFile != nullptr;
  if (!cacheOn_) return server::kProxyFetched;
  const int known = LookUpCacheName(block);
  if (known != kCachedCopy) return known;
  c_.cache.NotModified = 0;
  c_.cache.Revalidating = 0;
  CachedCopy copy;
  std::string first;
  ReadCachedCopy(&copy, &first);
  c_.cache.CacheFile = cacheFile_;
  decision_ = DecideCache(CacheRequest{block, head_, options_}, copy, CacheRulesNow());
  label_ = decision_.label;
  c_.cache.NotModified = decision_.notModified ? 1 : 0;
  return ApplyCacheDecision(block, copy, first);
}

// The library's verdict on the URL: a result for the request, or kCachedCopy when a copy
// exists and the rules decide.
int Fetch::LookUpCacheName(const std::string& block) {
  httpWindow& w = r_.window;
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
  return kCachedCopy;
}

// The copy is opened unless a connection is writing it (no writer starts on it meanwhile); its
// size, its time and its first block are what the rules read.
void Fetch::ReadCachedCopy(CachedCopy* copy, std::string* first) {
  copy->busy = OpenUnlessBeingWritten(cacheName_, [&] {
    cacheFile_ = CreateFile(cacheName_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (copy->busy) return;
  if (cacheFile_ == INVALID_HANDLE_VALUE) {
    copy->opened = false;
    char line[1200];
    std::snprintf(line, sizeof line, "Cache: could not open the cached file: %.1000s\r\n",
                  cacheName_.c_str());
    ErrorLog(line);
    return;
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(cacheFile_, &high);
  copy->size = (std::uint64_t{high} << 32) | low;
  cachedSize_ = copy->size;
  FILETIME written{};
  GetFileTime(cacheFile_, nullptr, nullptr, &written);
  copy->fileTime = http_text::FileTimeToUnixTime(written);
  first->resize(kCacheBlockSize);
  std::size_t have = 0;
  DWORD read = 0;
  while (have < first->size() &&
         ReadFile(cacheFile_, first->data() + have, static_cast<DWORD>(first->size() - have),
                  &read, nullptr) &&
         read > 0) {
    have += read;
  }
  first->resize(have);
  copy->first = *first;
}

CacheRules Fetch::CacheRulesNow() const {
  CacheRules rules;
  rules.cacheOnly = s_.CacheOnly != 0;
  rules.noCache = s_.CacheNoCache != 0;
  rules.expiryCheck = s_.CacheExpiryCheck != 0;
  rules.lastModifiedFactor = s_.CacheLastModifiedFactor;
  rules.defaultExpiryMinutes = s_.CacheDefaultExpiry;
  rules.now = r_.now;
  return rules;
}

// What the decision does: serve the copy, refuse in cache-only mode, resume an interrupted
// copy, revalidate a stale one, or fetch anew with the copy closed.
int Fetch::ApplyCacheDecision(std::string& block, const CachedCopy& copy, const std::string& first) {
  if (decision_.action == CacheDecision::kServe) return ServeFromCache(false);
  if (decision_.action == CacheDecision::kNotInCache) {
    CloseCacheFile();
    return server::kProxyNotInCache;
  }
  if (decision_.interrupted) {
    if (PrepareResume(block, copy, first)) return server::kProxyFetched;  // the file stays open
  } else if (decision_.revalidate) {
    AddRevalidation(block);
    return server::kProxyFetched;
  }
  CloseCacheFile();
  return server::kProxyFetched;
}

// An interrupted copy: the request loses its conditions and asks for the rest of the body.
bool Fetch::PrepareResume(std::string& block, const CachedCopy& copy, const std::string& first) {
  RemoveHeaderLines(block, "If-Modified-Since", true);
  RemoveHeaderLines(block, "If-none-Match", true);
  std::string range;
  if (FindHeaderValue(block, "Range", &range)) {
    c_.cache.ClientRange = 1;
    label_ = "Expires(InterruptedData - Range Request)";
  }
  if (!AddResumeRange(block, std::string_view(first).substr(0, decision_.headerLength), copy.size,
                      &resume_))
    return false;
  c_.cache.ProxyRange = 1;
  c_.cache.RangeCachedSize = resume_.cachedBodySize;
  c_.cache.RangeClientStart = resume_.clientStart;
  label_ = "Expires(InterruptedData - Proxy Range Request)";
  return true;
}

// A stale copy with a Last-Modified: the origin is asked whether it changed since. The
// client's own condition, met by the copy, gives way to the copy's.
void Fetch::AddRevalidation(std::string& block) {
  c_.cache.Revalidating = 1;
  RemoveHeaderLines(block, "If-Modified-Since", true);
  std::size_t lineEnd = block.find("\r\n");
  lineEnd = lineEnd == std::string::npos ? block.find('\n') + 1 : lineEnd + 2;
  const std::int64_t lm = http_text::ParseHeaderDate("Last-Modified: " + decision_.lastModified);
  block.insert(lineEnd, "If-Modified-Since: " + http_text::FormatHeaderDate(lm) + "\r\n");
}

// The cached response answers: whole, as a 304, or after the origin's 304 to a revalidation.
int Fetch::ServeFromCache(bool revalidated) {
  const bool headerOnly = head_ || decision_.notModified;
  const std::int64_t end = KeepAliveFromCache(headerOnly);
  if (!SendCachedFile(r_, cacheFile_, decision_.header,
                      static_cast<std::int64_t>(decision_.headerLength), end, headerOnly,
                      c_.link.bPersistent != 1))
    server::EndsConnection(c_);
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
  server::ReportAnswer(r_, decision_.notModified ? "304" : "200",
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
    const std::string lower = ascii::Lowered(value);
    if (lower.find("private") != std::string::npos || lower.find("no-store") != std::string::npos)
      return false;
  }
  return true;
}

void Fetch::EndCacheWrite() {
  if (!writer_) return;
  // A body without a length is kept only whole (its part name is renamed); a short one with a
  // length is resumed by the next request.
  writer_->Finish(bodyWhole_);
  const bool wrote = writer_->Wrote();
  c_.cache.CacheWriting = 0;
  if (wrote) {
    c_.proxy.CacheWritten = 1;
    r_.window.JournalCacheFile(cacheName_);
  }
  writer_.reset();
}

// The request as it came: its header block, its framing, its kind and its log text. False
// when it was refused.
bool Fetch::PrepareRequest() {
  // A proxy that speaks HTTP/1.0 keeps no connection.
  if (s_.HttpVersionProxy < 101) c_.link.bPersistent = 0;
  c_.FindHeaderEnd();
  c_.ParseRequestHeaders();
  const std::string_view text(c_.buffer.IncomingDataBuffer,
                              static_cast<std::size_t>(std::max(0, c_.buffer.BytesInBuffer)));
  const std::optional<server::HeaderBlockEnd> end = c_.HeaderBlock();
  const server::RequestFraming framing = c_.Framing();
  block_ = std::string(text.substr(0, end ? end->next : 0));
  firstLine_ = block_.substr(0, std::min(block_.find_first_of("\r\n"), std::size_t{1024}));
  c_.request.LogRequest = c_.link.LogPrefix + "\"" + server::EscapeForLog(firstLine_) + "\" ";
  // A body this proxy could not frame as the origin will (a chunked request among them) is
  // refused rather than passed on for the origin to read as it likes.
  // A folded line too: the origin might read it as a line of its own.
  if (!end || !framing.sound || framing.chunked || HasFoldedLine(block_)) {
    server::EndsConnection(c_);
    server::Refuse(r_, 400, server::kStatusInvalid, server::texts::kInvalidRequest);
    server::SendErrorResponse(r_);
    return false;
  }
  c_.request.ContentLength = framing.length;
  head_ = ascii::StartsWithIgnoringCase(block_, "HEAD ");
  options_ = ascii::StartsWithIgnoringCase(block_, "OPTIONS ");
  bodyRequest_ = ascii::StartsWithIgnoringCase(block_, "POST ") ||
                 ascii::StartsWithIgnoringCase(block_, "PUT ");
  std::string credentials;
  authorized_ = FindHeaderValue(block_, "Authorization", &credentials);
  c_.cache = {};
  c_.proxy.CacheBusy = 0;
  return true;
}

// The origin's socket, connected: 0, or the result the request ends with.
int Fetch::Connect(const wsa::sockaddr_in& address) {
  origin_.Open();
  if (origin_.s == INVALID_SOCKET) {
    char line[1200];
    std::snprintf(line, sizeof line, "Proxy: Can't open socket: %.1023s (socket error %d)\r\n",
                  c_.request.LogRequest.c_str(), WSAGetLastError());
    ErrorLog(line);
    return server::kProxyNoConnection;
  }
  ShowStatus(kConnectingStatus.In(!s_.English));
  if (ClientLeft(false)) return server::kProxyNoConnection;
  // The connect runs in passes so that a client that leaves meanwhile frees its slot.
  u_long nonBlocking = 1;
  ioctlsocket(origin_.s, FIONBIO, &nonBlocking);
  int error = 0;
  for (int attempt = 1;; ++attempt) {
    if (connect(origin_.s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      error = AwaitConnect();
      break;
    }
    if (error != WSAENOBUFS || attempt >= Timing().noBuffersAttempts) break;
    Sleep(Timing().noBuffersPauseMs);
  }
  if (error == kClientLeft) return server::kProxyNoConnection;
  if (error != 0) {
    ErrorLog(Formatted("Proxy: Can't connect the server (socket error %d)\r\n", error));
    return server::kProxyNoConnection;
  }
  u_long blocking = 0;
  ioctlsocket(origin_.s, FIONBIO, &blocking);
  return 0;
}

// The end of a connect in progress: 0 connected, the socket's error, WSAETIMEDOUT after the
// connect's passes, or kClientLeft.
int Fetch::AwaitConnect() {
  for (int pass = 0; pass < Timing().connectPasses; ++pass) {
    const int ready = io_.WaitWritable(origin_.s, Timing().passMs);
    if (ready < 0) return WSAGetLastError();
    if (ready > 0) {
      int error = 0;
      int size = sizeof error;
      if (getsockopt(origin_.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return WSAGetLastError();
      return error;
    }
    if (ClientLeft()) return kClientLeft;
  }
  return WSAETIMEDOUT;
}

// The rewritten request and its body to the origin.
bool Fetch::SendRequest() {
  if (io_.SendAll(origin_.s, block_.data(), static_cast<int>(block_.size()), 0) !=
      static_cast<int>(block_.size())) {
    ErrorLog(Formatted("Proxy: Can't send (socket error %d)\r\n", WSAGetLastError()));
    return false;
  }
  // A body that stops short ends the fetch; the client, if still there, gets the 500 page.
  return SendBody(origin_.s);
}

// The response's header block as it is relayed and stored: the hop-by-hop lines are this
// connection's own.
std::string Fetch::RelayedHeaders(const ResponseHead& head) {
  std::string stored = head.block;
  RemoveHeaderLines(stored, "Proxy-", false);
  RemoveHopByHopLines(stored);
  RemoveHeaderLines(stored, "Via", true);
  // The transfer coding decides: a length beside it would frame the decoded body wrongly.
  if (head.transferCoded) RemoveHeaderLines(stored, "Content-Length", true);
  return stored;
}

// What may go into the cache: a cacheable status, not a redirect to the URL itself; a 206
// only as the rest of the interrupted copy it was asked for. Starts the writer when the
// answer is stored; true then.
bool Fetch::StartCacheWrite(const ResponseHead& head, const std::string& stored, bool resumed) {
  const bool selfRedirect = head.status == 301 && IsSelfRedirect(firstLine_, head.block);
  const bool cacheableStatus = head.status == 200 || head.status == 302 || head.status == 301 ||
                               head.status == 303 || head.status == 401;
  if (!(cacheableStatus && !selfRedirect) && !resumed) c_.cache.Cacheable = 0;
  if (head.http09) c_.cache.Cacheable = 0;
  if (resumed) c_.cache.Cacheable = 1;
  const bool store = MayStore(head) && (head.status != 206 || resumed);
  if (!store) return false;
  c_.cache.CacheWriting = 1;
  c_.cache.CacheName = cacheName_;
  httpWindow& w = r_.window;
  const std::string root = s_.CacheRoot, label = label_;
  auto write = [&w, root, label, resumed](const std::string& file, const char* data, int length,
                                         bool first) {
    int n = length;
    w.MakeCacheFile(data, root.c_str(), file.c_str(), first && !resumed ? 1 : 0, &n,
                    label.c_str());
  };
  // Only a copy that says its length can be seen cut (and is resumed then): one without is
  // written aside until it is whole.
  const bool aside = !resumed && (head.chunked || !head.hasLength);
  writer_ = std::make_unique<CacheWriter>(cacheName_, &c_.proxy.CacheBusy, write, aside);
  if (resumed) {
    char line[1200];
    std::snprintf(line, sizeof line, " %s: %.1000s\r\n", label_.c_str(), cacheName_.c_str());
    r_.window.WriteCacheLog(line);
  } else {
    StoreBlock(stored);
    // Journaled at its start too: what a crash leaves of it is found by the next pass (a cut
    // copy counted, a part removed).
    if (writer_->Wrote()) r_.window.RecordInJournal(writer_->File());
  }
  return true;
}

// The answer's head to the client: the cached part of a resumed copy, or the origin's header
// block with the body bytes already received. False when the client could not take it.
bool Fetch::SendAnswerHead(ResponseHead& head, const std::string& stored, bool resumed,
                           std::string& rest) {
  // A resumed answer ends the connection: its parts come from two sources.
  if (resumed) server::EndsConnection(c_);
  if (resumed && !c_.cache.ClientRange) {
    // The client asked for the whole response: the cached part, then the origin's rest.
    return SendCachedFile(r_, cacheFile_, decision_.header,
                          static_cast<std::int64_t>(decision_.headerLength),
                          static_cast<std::int64_t>(decision_.headerLength) + resume_.cachedBodySize,
                          head_, true);
  }
  if (resumed && resume_.clientStart != resume_.cachedBodySize) {
    // The client's own range: from the cache up to what it holds, the rest from the origin.
    const bool sent = SendCachedRange(r_, cacheFile_, std::string_view(decision_.header), resume_, head_);
    skip_ = std::max<std::int64_t>(0, resume_.clientStart - resume_.cachedBodySize);
    return sent;
  }
  const bool bodyless = head_ || head.status == 204 || head.status == 304;
  std::string out = stored;
  if (rechunk_ && !head_) AddHeaderLine(out, LineInBlock(out, "Transfer-Encoding: chunked"));
  if (c_.link.bPersistent != 1) AddHeaderLine(out, LineInBlock(out, "Connection: close"));
  // A body already received goes out with the header block in one send: a second small
  // send would wait for the client's delayed acknowledgement of the first.
  if (!head.chunked && !bodyless && !rest.empty()) {
    const std::int64_t take =
        head.hasLength ? std::min<std::int64_t>(head.length, rest.size()) : rest.size();
    const std::string_view piece(rest.data(), static_cast<std::size_t>(take));
    StoreBlock(piece);
    received_ += take;
    out.append(piece);
    head.length -= take;
    rest.clear();
  }
  return io_.SendAll(c_.link.Socket, out.data(), static_cast<int>(out.size()), 0) ==
         static_cast<int>(out.size());
}

// A request that changed the resource leaves no copy of it that would answer as before.
void Fetch::RetireChangedCopies(const ResponseHead& head) {
  if (!cacheOn_) return;
  for (const std::string& request : InvalidatedRequests(firstLine_, head.status, head.block)) {
    char name[torlan::kCacheNameSize] = {};
    if (r_.window.UseCacheFile(request.c_str(), s_.CacheRoot.c_str(), name, "http",
                               s_.CacheMethod) != torlan::kCached) {
      continue;
    }
    if (InvalidateCacheFile(name)) r_.window.RecordInJournal(name);
  }
}

// The origin's answer keeps the client's connection only when the origin keeps its own (its
// version and Connection line, read from the header block alone) and the body's end can be told
// without a close.
void Fetch::KeepAliveFromOrigin(const ResponseHead& head) {
  ClientConnection parser(s_);
  parser.CheckResponseKeepAlive(head.block);
  const bool bodyless = head_ || head.status == 204 || head.status == 304;
  // A client of 1.0 reads no chunks: it gets the body decoded, ended by the close.
  rechunk_ = head.chunked && c_.request.VersionNumber >= 11;
  if (!parser.proxy.OriginKeepAlive || head.status == 101 ||
      (!bodyless && !rechunk_ && !head.hasLength))
    c_.link.bPersistent = 0;
}

// A cached answer keeps the connection when its status line allows it (read on a record of its
// own: the client's version stays), it is no 304, and its body's end can be told.
// The body then ends where its length says, and a copy shorter than that ends the connection.
std::int64_t Fetch::KeepAliveFromCache(bool headerOnly) {
  ClientConnection parser(s_);
  parser.link.bPersistent = 1;
  parser.CheckResponseVersion(decision_.header);
  ResponseHead cached;
  const std::int64_t start = static_cast<std::int64_t>(decision_.headerLength);
  const bool framed = ParseResponseHead(decision_.header, &cached) && cached.hasLength &&
                      !cached.chunked &&
                      static_cast<std::int64_t>(cachedSize_) - start >= cached.length;
  if (!parser.link.bPersistent || decision_.notModified || (!headerOnly && !framed))
    c_.link.bPersistent = 0;
  return c_.link.bPersistent == 1 && framed ? start + cached.length : -1;
}

// The fetch's end: the cache write closed, a self-redirect dropped from the cache, the log line.
int Fetch::EndFetch(const ResponseHead& head, bool stored) {
  EndCacheWrite();
  RetireChangedCopies(head);
  // A cached redirect to the URL itself would send its clients round in a circle.
  if ((head.status == 301 || head.status == 302 || head.status == 303) && stored &&
      IsSelfRedirect(firstLine_, head.block)) {
    DeleteCacheFileUnlessWritten(cacheName_);
  }
  server::ReportAnswer(r_, std::to_string(head.status), std::to_string(received_));
  return server::kProxyFetched;
}

// One proxied request: its preparation, the cache's decision, the rewrite and the lookup, the
// connect and the request, the response's head, then its relay and store.
int Fetch::Run() {
  if (!PrepareRequest()) return server::kProxyFetched;
  if (const int decided = DecideFromCache(block_); decided != server::kProxyFetched) return decided;
  ProxyTarget target = RewriteProxyRequest(block_, s_);
  AddProxyHeaders(block_, s_, c_.link.RemoteAddr, r_.window.HostName);
  wsa::sockaddr_in address;
  if (const int failed = Resolve(target, &address)) return failed;
  if (const int failed = Connect(address)) return failed;
  if (!SendRequest()) return server::kProxyNoConnection;
  ShowStatus(kWaitingStatus.In(!s_.English));
  ResponseHead head;
  std::string rest;
  if (!ReceiveHead(origin_.s, &head, &rest)) return server::kProxyNoConnection;
  received_ = static_cast<std::int64_t>(head.block.size());
  // The origin's 304 to the proxy's own revalidation: the client, who asked for no condition,
  // gets the cached response.
  if (head.status == 304 && c_.cache.Revalidating) {
    c_.cache.NotModified = 0;
    return ServeFromCache(true);
  }
  KeepAliveFromOrigin(head);
  const std::string stored = RelayedHeaders(head);
  const bool resumed = head.status == 206 && c_.cache.ProxyRange &&
                       RangeStartsAt(head.block, resume_.cachedBodySize);
  const bool storing = StartCacheWrite(head, stored, resumed);
  if (SendAnswerHead(head, stored, resumed, rest)) {
    RelayBody(origin_.s, head, std::move(rest));
  } else {
    clientGone_ = true;
  }
  // An answer that did not reach the client whole ends the connection.
  if (!bodyWhole_ || clientGone_) server::EndsConnection(c_);
  return EndFetch(head, storing);
}

}  // namespace

int ProxyRequest(server::Request& r) { return Fetch(r).Run(); }

int ProxyHttp(server::Request& r) { return ServePipeline(r, ProxyRequest); }

}  // namespace proxy
