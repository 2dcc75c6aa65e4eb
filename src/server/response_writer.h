// The body of an answer whose header is already out: a document read piece by piece from a file
// handle (never mapped) or a body held in memory, whole or as byte ranges (one range, or several
// as a multipart answer with a boundary), plain or in chunked coding, in pieces that MaxRateSize
// and OutRateBufSize size, with bounded retries on a blocked socket; the answer it sent is reported
// to the end of the request (request_end.h). HEAD and 304 answers end here without a body.
//
// A Range value is decided once by PlanByteRanges: whoever builds the answer's header (200 or
// 206, Content-Range, multipart type) and clientWrite read the same value with the same rules,
// so header and body always agree. A range that cannot be satisfied, a refused range and ranges
// that overlap or are too many give the whole document (a plain 200).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"
#include "platform/winsock/wsa_types.h"

namespace server {

class ClientConnection;
class ServerLogs;
class SocketIo;

// The kinds of body clientWrite sends.
inline constexpr int kBodyDocument = 0;  // ranges apply, logged
inline constexpr int kBodyCgi = 2;       // CGI output held whole; its header block is skipped
inline constexpr int kBodyUnlogged = 3;  // proxy relay, directory listing: they log themselves
inline constexpr int kBodyCgiWhole = 4;  // CGI output held whole, sent from its first byte

// More ranges than this in one Range value give the whole document.
inline constexpr std::size_t kMaxRangeParts = 16;

// Bytes first to last of a document, both included; `rangeSpec` is the range's text in the Range
// value it came from.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string_view rangeSpec;
  std::int64_t Length() const { return last - first + 1; }
};

// One range ("bytes=100-199", "500-", "-500") against a document of `total`
// bytes. "bytes" and the blanks, tabs and '=' after it are skipped; a number is read as far as
// its digits go ("0-99abc" is 0-99); "-n" is the last n bytes (all of them when n exceeds the
// total); a missing last byte means the end; a last byte beyond the end is cut to it. kNoDash:
// the text has no '-'. kInvalid: a number that is there has no digit (or too many), the last
// byte is before the first, or the range lies wholly beyond the end (an empty document has no
// satisfiable range). On a fault first and last are 0.
enum class RangeFault { kNone, kNoDash, kInvalid };
struct RangeSpec {
  std::int64_t first = 0;
  std::int64_t last = 0;
  RangeFault fault = RangeFault::kNone;
  std::string_view afterBytes;  // the text after "bytes" (the whole text without it)
};
RangeSpec ReadRangeSpec(std::string_view text, std::int64_t total);

// How a document of `total` bytes answers a Range value (blanks and tabs at its end ignored):
// kWhole for no value, a refused single range, or ranges that cannot form a sound multipart
// answer (none valid, overlapping ones, more than kMaxRangeParts); kSingle with one part for a
// value without ','; kMultipart with the valid ranges up to the first invalid one otherwise.
struct RangePlan {
  enum class Kind { kWhole, kSingle, kMultipart };
  Kind kind = Kind::kWhole;
  std::vector<ByteRange> parts;
  std::int64_t Length() const;  // the sum of the parts' lengths
};
RangePlan PlanByteRanges(std::string_view rangeText, std::int64_t total);

// The size of an open file, 64 bits wide; -1 when it cannot be read.
std::int64_t DocumentSize(HANDLE file);

// What clientWrite sends and how.
struct ClientWriteOptions {
  // With a file handle, the body is read from the file from offset 0 into `buffer`, the transfer
  // buffer of `bufferSize` bytes (a piece never exceeds it); a null `buffer` is allocated at the
  // first piece read into it (a body the kernel sends from the file itself needs none). With
  // INVALID_HANDLE_VALUE (or null) `buffer` holds the whole body (`bufferSize` bytes; never read
  // beyond them).
  HANDLE file = INVALID_HANDLE_VALUE;
  char* buffer = nullptr;
  std::size_t bufferSize = 0;
  // The body's length in decimal. For one range clientWrite writes the range's length back into
  // it; for a HEAD of several ranges, the sum of the parts.
  std::string lengthText;
  // The Range value (kBodyDocument only; empty for none); the type and the boundary of the
  // parts of a multipart answer (see PlanByteRanges).
  std::string_view range;
  std::string_view contentType;
  std::string_view boundary;
  int kind = kBodyDocument;
  int slot = 0;  // named in the error log's lines
  // A 304: nothing is sent and "304 0" is logged.
  bool notModified = false;
  // Every piece framed as one chunk; a chunked body of 0 bytes or less sends nothing and logs
  // nothing. The last chunk is the caller's: EndChunkedBody.
  bool chunked = false;
};

// The writer of one connection's answers; the server window forwards its clientWrite, ParseRange,
// SelectRead and SelectWrite here. Settings come from the connection (MaxRateSize,
// OutRateBufSize, LogTrace).
class ResponseWriter {
 public:
  ResponseWriter(ClientConnection& conn, SocketIo& io, ServerLogs& logs)
      : conn_(conn), io_(io), logs_(logs) {}

  // Sends the body that `options` describe to the connection's socket. Unless the kind is
  // kBodyUnlogged, the answer is reported (ReportAnswer) with the status's first three
  // characters and the byte count sent; a 304 reports "304 0" and HEAD the length, both sending
  // nothing. A HEAD of kBodyUnlogged sends and reports nothing.
  // Returns 0, or the code of the failure that ended the transfer (a Winsock code; a Win32 code
  // when the file could not be read), after which the answer has ended the connection
  // (EndsConnection); so has one of which fewer bytes than lengthText promised could be sent.
  int clientWrite(ClientWriteOptions& options);

  // ReadRangeSpec with its error-log lines (a text without '-', an invalid range); false on a
  // fault, with *first and *last 0.
  bool ParseRange(int slot, std::string_view text, std::int64_t* first, std::int64_t* last,
                  std::int64_t total);

  // Ends a chunked body: when Chunked is set, sends the last chunk "0\r\n\r\n" (not for HEAD,
  // whose answer has no body) and clears Chunked. 0, or the Winsock error after which the answer
  // has ended the connection.
  int EndChunkedBody();

  // One select with a zero time-out for readability (a client that has gone away reads as
  // readable): select's result; on an error the error log gets a line.
  int SelectRead(SOCKET s);
  // The same for writability, waiting one second.
  int SelectWrite(SOCKET s);

 private:
  friend class Transfer;
  RangePlan PlanLogged(std::string_view rangeText, std::int64_t total, int slot);
  // "Info: <what>: <range>, start=F, end=L, totallength=N" to the error log.
  void LogRangeInfo(const std::string& what, const ByteRange& part, std::int64_t total);
  void Error(const std::string& line);

  ClientConnection& conn_;
  SocketIo& io_;
  ServerLogs& logs_;
};

}  // namespace server
