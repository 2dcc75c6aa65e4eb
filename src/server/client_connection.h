// ClientConnection: the record of one client connection and of the request it currently serves:
// the socket and addresses, the request buffer (a paging-file mapping), the parsed header lines,
// and the fields that the request handler, dynamic content and the proxy fill and read. Its
// operations read the request's version and Connection header, look headers up, find the end of
// the header block and the next pipelined request, manage the request buffer, pick the virtual
// host, load the index-file names and copy a request body into a file. A record made on the
// stack only to parse a header block needs nothing but the settings and never maps a buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"
#include "platform/winsock/wsa_types.h"
#include "server/answer_report.h"
#include "server/header_block.h"
#include "server/header_value.h"
#include "server/negotiation_values.h"
#include "server/url_decoding.h"
#include "shell/settings.h"

namespace shell {
class SDIDecFrame;
}

namespace server {

class SocketIo;

// Bounds of the fixed-size texts of the record (characters, without the terminating zero).
inline constexpr std::size_t kStatusMax = 255;
inline constexpr std::size_t kBusyUrlMax = 1023;
inline constexpr std::size_t kMethodMax = 15;
inline constexpr std::size_t kHostNameMax = 127;  // RemoteHostName, RequestHost, HostHeader
inline constexpr std::size_t kRemoteAddrMax = 31;
inline constexpr std::size_t kOriginHostMax = 255;

inline constexpr int kProgIndexNone = -2;

// What a connection's thread waits for: nothing (it serves a request), the rest of a request's
// header block, or the next request of a kept-alive connection.
enum class ConnectionWait : BYTE { kNone, kHeader, kKeepAlive };

class ClientConnection {
 public:
  // The settings must outlive the record. `frame` is the main frame that holds them when there is
  // one (the accept loop passes both: `ClientConnection(frame->settings(), frame)`); a parser
  // made on the stack or a test passes the settings alone. The record reads its settings only
  // through settings(), never through Frame.
  explicit ClientConnection(const shell::Settings& settings, shell::SDIDecFrame* frame = nullptr);
  // Frees what the record owns. A request buffer still mapped is released here too, so that a
  // record deleted on any path never keeps its buffer.
  virtual ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;
  // A record's memory comes from the blocks of earlier records (record_memory.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  const shell::Settings& settings() const { return *settings_; }

  // Before the next request on the same connection: the records of one request (request,
  // negotiation, dynamic, isapi, cache) and the busy URL go back to their state at construction.
  // Kept: the records of the connection: link (socket, addresses, log prefixes, bPersistent),
  // buffer (the request buffer and its counts) and proxy (IsProxyRequest, which the connection
  // thread reads after this call, the origin's connection and the cache's marks).
  void ResetRequest();

  // ---- The header block ----------------------------------------------------------------------

  // Where the header block in the request buffer ends (header_block.h FindHeaderBlockEnd); none
  // while it is open. Found once for the data in the buffer and kept while they stay as they
  // are, so that the receive loop, the version check, the handler, the header lines, a request
  // body and pipelining all read one result.
  std::optional<HeaderBlockEnd> HeaderBlock() const;
  // The first "\r\n\r\n", "\n\n" or "\r\r" of the request buffer, or the end of its data; stored
  // in HeaderEnd. Null without a buffer.
  char* FindHeaderEnd();
  // True when the request buffer holds a whole header block; false means "receive more".
  bool HeaderBlockComplete() const;
  // True when the data hold a zero byte before any end of the header block: no more data can
  // make a request of them.
  bool HeaderHoldsZero() const;
  // What the receiving waits for: a whole header block, or data no more bytes can mend.
  bool RequestReceived() const { return HeaderBlockComplete() || HeaderHoldsZero(); }
  // How the request in the buffer frames its body (header_block.h ReadRequestFraming); not sound
  // without a whole header block.
  RequestFraming Framing() const;

  // Replaces the header lines by those of the block in `text` (header_block.h SplitHeaderBlock);
  // none for a request without a version (VersionNumber 9 or less). The text must stay unchanged
  // while LineStart and ValueStart are used.
  void ParseHeaders(std::string_view text);
  // ParseHeaders for the block in the request buffer.
  void ParseRequestHeaders();
  int HeaderCount() const { return static_cast<int>(request.Headers.size()); }

  // The first line whose name equals `name` in any letter case; null when there is none.
  const HeaderValue* FindHeader(std::string_view name) const;
  // Clears *out (when given), copies the value into it (at most capacity - 1 characters) and
  // returns the line's start; null when the header is absent.
  const char* GetHeaderValue(std::string_view name, std::string* out,
                             std::size_t capacity = SIZE_MAX) const;
  // Like GetHeaderValue with no bound; *out is empty when the header is absent.
  const char* GetHeaderCopy(std::string_view name, std::string* out) const;
  // The index of the header named by the text after "HTTP_" ("HTTP_USER_AGENT" names
  // "user-agent"); -1 when there is none.
  int FindHeaderByEnvName(std::string_view text) const;
  // Deletes the first line named `name` from `buffer` (holding *length bytes and a zero), up to
  // and including its line feed, shortens *length, and parses the lines again from the buffer's
  // start. Nothing happens when the header is absent or was not parsed from this buffer.
  void RemoveHeader(char* buffer, std::string_view name, int* length);

  // Before every request: the version (Version, VersionNumber) and bPersistent from the request
  // line and the Connection header of the block in the buffer (header_block.h). Nothing changes
  // while the block is incomplete.
  void ParseVersionAndConnection();
  // The proxy, for an upstream response: OriginKeepAlive from its version and Connection header.
  void CheckResponseKeepAlive(std::string_view text);
  // The proxy, for an upstream response: Version, VersionNumber and bPersistent from its status
  // line.
  void CheckResponseVersion(std::string_view text);

  // ---- Pipelining and the request buffer -------------------------------------------------------

  // The start of the request that follows the first one of the `length` bytes at `text`
  // (header_block.h FindNextRequestOffset), setting RequestComplete; null when there is none.
  char* FindNextRequest(char* text, int length);
  // FindNextRequest for the request buffer.
  char* NextRequest();
  // Moves the next pipelined request and the bytes after it to the buffer's start; true when there
  // was one. The moved bytes count as received (BytesRead = BytesInBuffer), so that when their
  // header block is not complete yet (HeaderBlockComplete false) the caller receives the rest
  // after them instead of refusing the request.
  bool ShiftToNextRequest();
  // Books n bytes just received at IncomingDataBuffer + BytesRead: BytesRead and BytesInBuffer
  // grow, iSpaceRemaining shrinks, and a zero follows the data.
  void NoteReceived(int n);

  // Maps a fresh, zeroed request buffer of InBufSize + 16 bytes (a buffer still mapped is released
  // first); the counts start at 0 and iSpaceRemaining at InBufSize. False when the mapping cannot
  // be made (or InBufSize is too large for the counts). The memory comes from request_buffers.h.
  bool MapRequestBuffer();
  // Before waiting for the next keep-alive request: unmaps the buffer, empties the counts, clears
  // Chunked and restores the log prefix. Safe to call without a buffer.
  void ReleaseRequestBuffer();

  void SaveLogPrefix() { link.SavedLogPrefix = link.LogPrefix; }
  void RestoreLogPrefix() { link.LogPrefix = link.SavedLogPrefix; }

  // ---- Virtual host, index names, request body -------------------------------------------------

  // Fills RequestHost (when empty: from the Host header, else `localHostName`, at most 127
  // characters), copies it to HostHeader and cuts RequestHost at its ':'; then, with
  // UseVirtualHost, reads the local address into LocalAddr and picks VHostIndex
  // (PickVirtualHost). True when a host matched by name.
  bool SelectVirtualHost(std::string_view localHostName);
  // IndexNames from the index text of the request's virtual host, or IndexDefault: split at
  // commas, blanks and tabs trimmed (",a" gives an empty first name).
  void BuildIndexNames();
  int IndexNameCount() const { return static_cast<int>(request.IndexNames.size()); }

  // Reads on in the request body after the header block, as its framing says: the ContentLength
  // bytes, or a chunked body's data without its framing. The part in the request buffer comes
  // first (and stays there), then the socket, never beyond the body, so that a request pipelined
  // after it stays unread. At most `capacity` bytes; 0 at the body's end; -1 when the connection
  // fails, the client sends nothing for the idle limit, or a chunked body breaks its framing or
  // passes kRequestBodyMax. Once a chunked body's last chunk is read, ContentLength is its
  // length. What no one reads is the end of the request's to drop (request_end.h).
  int ReadBody(SocketIo& io, char* out, int capacity);
  // Writes the request body (ReadBody) to `file`. True only when all of it was written; false on
  // a body that ends early, a write failure, no header block or a negative length.
  bool SaveBody(HANDLE file, SocketIo& io);
  // A client that asked to hear first ("Expect: 100-continue" on a request of 1.1 or later) gets
  // the interim "HTTP/1.1 100 Continue" once, when the server speaks 1.1 (HttpVersionHttp 101 or
  // more); ReadBody calls it before it first waits on the socket. False only when the send fails.
  bool SendContinue(SocketIo& io);
  // Whether the next bytes of the body must come from the socket (the request buffer holds no
  // more of it).
  bool BodyWaitsOnSocket() const;
  // Whether a chunked body was read to its end and nothing received after it waits in the
  // request buffer (the connection can then go on from the socket).
  bool ChunkedBodyEnded() const;
  // The bytes after the header block in the request buffer (the body first, then whatever was
  // pipelined after it); 0 without a whole header block.
  std::int64_t BodyBytesInBuffer() const;
  // The bytes of the body (as Framing gives its length) still on the socket: neither in the
  // request buffer nor read by ReadBody. -1 when the framing is not sound, or for a chunked body
  // not read to its end (ChunkedBodyEnded; 0 once it is).
  std::int64_t BodyLeftUnread() const;

  // The busy-limit URL, which other connection threads read while this one changes it.
  void SetBusyUrl(std::string_view url);
  std::string BusyUrlCopy() const;

  // ---- Fields --------------------------------------------------------------------------------
  // Texts are Shift_JIS on a Japanese system. The bounds of the former fixed-size texts are the
  // k...Max constants above; whoever writes one keeps to its bound.
  //
  // The fields come in records by role. Those of the connection (link, buffer, proxy) live from
  // the accept to the release of the slot; those of one request (request, negotiation, dynamic,
  // isapi, cache) go back to their state at construction in ResetRequest.

  shell::SDIDecFrame* Frame = nullptr;

  // The socket, its two ends, the client's name, the access-log prefix made from them, and
  // whether the connection is kept for another request.
  struct Link {
    // Closed and set to INVALID_SOCKET by the stop from another thread.
    std::atomic<SOCKET> Socket{INVALID_SOCKET};
    wsa::sockaddr_in PeerAddr{};
    wsa::sockaddr_in LocalAddr{};  // filled by SelectVirtualHost, or at the accept
                                   // of a listener served by its address
    // Written once by the connection thread under SlotLock before its first request; other
    // threads read it under SlotLock (the busy limit).
    std::string RemoteAddr;
    std::uint32_t RemoteIP = 0;
    std::string RemoteHostName;
    // Not owned: the lookup record of the connection's own thread (valid until that thread's
    // next lookup).
    wsa::hostent* HostEnt = nullptr;
    std::string LogPrefix;
    std::string SavedLogPrefix;
    // Cleared by the stop from another thread.
    std::atomic<BYTE> bPersistent{0};
    // What the connection's thread waits for and since when (GetTickCount), which the accept
    // loops read under SlotLock when every slot is taken; LetGo is set by the one that took the
    // slot over (slot_takeover.h), and the thread then closes the connection.
    std::atomic<ConnectionWait> Waiting{ConnectionWait::kNone};
    std::atomic<DWORD> WaitingSince{0};
    std::atomic<bool> LetGo{false};
    std::atomic<DWORD> LetGoAt{0};
  } link;

  // The request buffer: InBufSize + 16 bytes, BytesInBuffer of data, then 0. Only the receive of
  // the request writes bytes into it, each receive noted by NoteReceived, and what is done with
  // them later (the next request moved to the start, a host cut from the URL) stays within them:
  // NoteReceived's mark of how far it was used is how far it is cleared when given back.
  struct InputBuffer {
    HANDLE BufferMapping = nullptr;
    char* IncomingDataBuffer = nullptr;
    int BytesInBuffer = 0;
    int BytesRead = 0;
    int iSpaceRemaining = 0;
    int LastRecv = 0;
  } buffer;

  // The request served now and its answer.
  struct CurrentRequest {
    std::string Version;     // after "HTTP/", at most 15 characters
    int VersionNumber = 10;  // 9, 10, 11 or 20
    std::string Method;
    std::vector<HeaderValue> Headers;
    char* HeaderEnd = nullptr;
    BYTE RequestComplete = 0;
    std::string RequestHost;
    std::string HostHeader;
    int VHostIndex = -1;
    std::vector<std::string> IndexNames;
    int PathCharset = kCharsetAscii;  // the URL's character-code class
    std::string UserAgent;
    std::string Referer;
    std::string ContentType;
    std::int64_t ContentLength = 0;
    std::int64_t BodyRead = 0;  // of the body, by ReadBody (from the buffer and the socket)
    // Where ReadBody stands in a chunked body, and the bytes of its wire form (framing included)
    // taken from the request buffer and the socket.
    struct ChunkReading {
      enum Step { kSize, kData, kDataEnd, kTrailer, kDone, kBroken } step = kSize;
      std::int64_t left = 0;  // of the current chunk's data
      std::int64_t wireRead = 0;
      int trailerBytes = 0;
    } Chunks;
    BYTE ContinueSent = 0;
    std::string Authorization;
    std::string AuthRealm;
    BYTE AuthWriteAllowed = 0;
    BYTE Japanese = 0;
    BYTE HeadRequest = 0;
    BYTE OptionsRequest = 0;
    // "200 OK" at the start of each request; its first 3 characters are logged.
    std::string Status = "200 OK";
    std::int64_t BytesSent = 0;
    BYTE Chunked = 0;
    std::string LogRequest;
    std::string LogLine;
    AnswerReport Answer;
  } request;

  // Content negotiation: each Accept text with its entry count (0 until parsed) and entries,
  // and the variant chosen.
  struct Negotiation {
    std::string AcceptText;
    int AcceptCount = 0;
    std::vector<AcceptValue> AcceptList;
    std::string AcceptEncodingText;
    int AcceptEncodingCount = 0;
    std::vector<AcceptValue> AcceptEncodingList;
    std::string AcceptLanguageText;
    int AcceptLanguageCount = 0;
    std::vector<AcceptValue> AcceptLanguageList;
    std::string NegotiatedUrl;
    int VaryKinds = 0;
    BYTE GzipAccepted = 0;
    VaryValue Variant;
  } negotiation;

  // Programs and pages with includes.
  struct Dynamic {
    int ProgIndex = kProgIndexNone;
    BYTE ScriptIsExe = 0;
    BYTE PerlIsScript = 0;
    int Aborted = 0;
    BYTE SsiCgiExec = 0;
    HANDLE OutputFile = INVALID_HANDLE_VALUE;
    void* IsapiBody = nullptr;
    DWORD ProcessId = 0;
  } dynamic;

  // The ISAPI callbacks.
  struct Isapi {
    BYTE IsapiInHeader = 0;
    BYTE IsapiNothingWritten = 0;
    BYTE IsapiFirstSeen = 0;
    BYTE IsapiWriting = 0;
    BYTE IsapiLineEnded = 0;
    int IsapiBytes = 0;
  } isapi;

  // The proxy: whether the request is a proxy request (the connection thread reads it after
  // ResetRequest), the connection to the origin or parent proxy, and what the connection did to
  // the proxy cache. CacheBusy is written by other slots' threads.
  struct Proxy {
    BYTE IsProxyRequest = 0;
    std::atomic<SOCKET> OriginSocket{INVALID_SOCKET};  // closed by a stop too
    BYTE OriginKeepAlive = 0;
    wsa::sockaddr_in OriginAddr{};
    std::string OriginHost;
    int OriginPort = 0;
    BYTE OriginResolved = 0;
    std::atomic<BYTE> CacheBusy{0};
    BYTE CacheWritten = 0;
  } proxy;

  // The proxy cache's state for one request.
  struct Cache {
    BYTE ProxyRange = 0;
    BYTE Cacheable = 0;
    BYTE CacheWriting = 0;
    std::string CacheName;
    BYTE Revalidating = 0;
    BYTE NotModified = 0;
    BYTE ClientRange = 0;
    std::int64_t RangeCachedSize = 0;
    std::int64_t RangeClientStart = 0;
    HANDLE CacheFile = INVALID_HANDLE_VALUE;
  } cache;

 private:
  // The status line's version of an upstream response: kClosed when the proxy speaks only 1.0 or
  // the text is no HTTP response (0.9), kIncomplete without a whole header block; with kRead
  // Version is set, and VersionNumber too when the number is known (number 0 otherwise).
  struct ResponseVersion {
    enum State { kClosed, kIncomplete, kRead } state;
    int number;
  };
  ResponseVersion ReadResponseVersion(std::string_view text);
  // The request buffer's data as text (empty without a buffer).
  std::string_view BufferText() const;
  void UnmapRequestBuffer();
  // The next bytes from the socket for the body, after the idle wait; -1 on failure.
  int ReceiveBodyBytes(SocketIo& io, char* out, int capacity);
  // Up to `capacity` bytes of a chunked body's wire form, the buffer's first; -1 on failure.
  int ReadChunkWire(SocketIo& io, char* out, int capacity);
  // A chunk's size line or a trailer line without its CR LF; false on failure or a line that
  // breaks the framing.
  bool ReadChunkLine(SocketIo& io, std::string* line);
  int ReadChunkedBody(SocketIo& io, char* out, int capacity);

  // The header block's end for the data in the buffer when it was found: the buffer and its
  // byte count then, the length of the data up to their first zero byte, and the end; once asked
  // for, how the block frames the body (a request's end asks several times). Every operation of
  // the record that changes the data forgets it; a change from outside is noticed by the buffer
  // or the byte count.
  struct FoundBlock {
    const char* data;
    int bytes;
    std::size_t textSize;
    std::optional<HeaderBlockEnd> end;
    std::optional<RequestFraming> framing;
  };
  const FoundBlock& Block() const;

  const shell::Settings* settings_;
  DWORD mappedSize_ = 0;  // of the buffer mapped now
  std::size_t bufferUsed_ = 0;  // bytes at its start that may have been written since
  mutable std::optional<FoundBlock> found_;
  mutable std::mutex busyUrlLock_;
  std::string BusyUrl;  // guarded by busyUrlLock_
};

// The virtual host of a request to `requestHost` that arrived on the local address (dotted form)
// and port: the first valid host, from the first on, whose Name equals the request's host in any
// letter case; else the first valid one, from the last down, whose Name is a prefix of it (any
// letter case); a host must also match the address (its IPAddr is the address or "*.*.*.*") and
// the port. True for such a name match, with *index set. Otherwise false, and *index is the last
// valid host that matches address and port, else the last host (-1 when there are none).
bool PickVirtualHost(const std::vector<std::unique_ptr<shell::VHost>>& hosts,
                     std::string_view requestHost, std::string_view localAddress, DWORD localPort,
                     int* index);

}  // namespace server
