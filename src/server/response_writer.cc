// The response writer: range plans, pieces, chunk framing, blocked-socket retries and the
// completion of the access-log line.
//
// A multipart answer is laid out as
//   --B CRLF Content-Type: T CRLF Content-Range: bytes F-L/N CRLF CRLF <bytes F..L>
//   CRLF --B CRLF ... <bytes> CRLF --B-- CRLF
// and its logged byte count includes the part headers and the closing boundary.
#include "server/response_writer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/win32/files.h"
#include "platform/win32/win32_errors.h"
#include "platform/winsock/winsock.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/request_end.h"
#include "server/server_logs.h"
#include "server/socket_io.h"
#include "text/ascii.h"

namespace server {
namespace {

constexpr std::int64_t kDefaultMaxRateSize = 65536;
constexpr std::size_t kNumberDigitsMax = 18;

// The decimal number a range's text begins with (after blanks), read as far as its digits go:
// "99abc" is 99. None without a digit, or with more digits than a length can have.
std::optional<std::int64_t> Number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && ascii::IsBlank(text[at])) ++at;
  std::size_t digits = 0;
  std::int64_t n = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    if (digits == kNumberDigitsMax) return std::nullopt;
    n = n * 10 + (text[at] - '0');
  }
  if (digits == 0) return std::nullopt;
  return n;
}

// The length text as the C library's atol reads it: leading blanks, a sign, digits.
std::int64_t LengthOf(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && ascii::IsBlank(text[at])) ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  std::int64_t n = 0;
  for (std::size_t digits = 0;
       at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < kNumberDigitsMax;
       ++at, ++digits) {
    n = n * 10 + (text[at] - '0');
  }
  return negative ? -n : n;
}

template <typename Read>
RangePlan Plan(std::string_view text, Read read) {
  RangePlan plan;
  while (!text.empty() && ascii::IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return plan;
  ByteRange range;
  if (text.find(',') == std::string_view::npos) {
    if (read(text, &range)) {
      plan.kind = RangePlan::Kind::kSingle;
      plan.parts.push_back(range);
    }
    return plan;
  }
  std::vector<ByteRange> parts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t comma = std::min(text.find(',', at), text.size());
    std::string_view item = text.substr(at, comma - at);
    at = comma + 1;
    while (!item.empty() && ascii::IsBlank(item.front())) item.remove_prefix(1);
    if (!read(item, &range)) break;
    parts.push_back(range);
    // Many or overlapping ranges would send the document many times over for one request.
    if (parts.size() > kMaxRangeParts) return plan;
  }
  if (parts.empty()) return plan;
  std::vector<ByteRange> sorted = parts;
  std::sort(sorted.begin(), sorted.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].first <= sorted[i - 1].last) return plan;
  }
  plan.kind = RangePlan::Kind::kMultipart;
  plan.parts = std::move(parts);
  return plan;
}

}  // namespace

RangeSpec ReadRangeSpec(std::string_view text, std::int64_t total) {
  RangeSpec rangeSpec;
  std::size_t bytes = text.find("bytes");
  rangeSpec.afterBytes = bytes == std::string_view::npos ? text : text.substr(bytes + 5);
  std::string_view rest = rangeSpec.afterBytes;
  while (!rest.empty() && (ascii::IsBlank(rest.front()) || rest.front() == '=')) rest.remove_prefix(1);
  auto fault = [&rangeSpec](RangeFault kind) {
    rangeSpec.first = rangeSpec.last = 0;
    rangeSpec.fault = kind;
    return rangeSpec;
  };
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return fault(RangeFault::kNoDash);
  std::int64_t first = 0;
  std::int64_t last = total - 1;
  if (dash == 0) {
    auto n = Number(rest.substr(1));
    if (!n) return fault(RangeFault::kInvalid);
    first = *n > total ? 0 : total - *n;
  } else {
    auto from = Number(rest.substr(0, dash));
    if (!from) return fault(RangeFault::kInvalid);
    first = *from;
    std::string_view to = ascii::TrimBlanks(rest.substr(dash + 1));
    if (!to.empty()) {
      auto n = Number(to);
      if (!n || *n < first) return fault(RangeFault::kInvalid);
      last = std::min(*n, total - 1);
    }
  }
  if (first < 0 || first > total - 1 || last < first) return fault(RangeFault::kInvalid);
  rangeSpec.first = first;
  rangeSpec.last = last;
  return rangeSpec;
}

std::int64_t RangePlan::Length() const {
  std::int64_t sum = 0;
  for (const ByteRange& part : parts) sum += part.Length();
  return sum;
}

RangePlan PlanByteRanges(std::string_view rangeText, std::int64_t total) {
  return Plan(rangeText, [total](std::string_view item, ByteRange* range) {
    RangeSpec rangeSpec = ReadRangeSpec(item, total);
    *range = ByteRange{rangeSpec.first, rangeSpec.last, item};
    return rangeSpec.fault == RangeFault::kNone;
  });
}

std::int64_t DocumentSize(HANDLE file) {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

// ---- One transfer
// --------------------------------------------------------------------------------

// The state of one clientWrite: where the bytes come from, the piece size, what went out.
class Transfer {
 public:
  Transfer(ResponseWriter& writer, int slot, bool chunked)
      : w_(writer), conn_(writer.conn_), slot_(slot), chunked_(chunked) {}

  void SetSource(HANDLE file, char* buffer, std::size_t bufferSize, const char* body) {
    file_ = file;
    buffer_ = buffer;
    bufferSize_ = bufferSize;
    body_ = body;
  }
  void SetPiece(std::int64_t piece) { piece_ = piece; }

  bool FromFile() const { return file_ != INVALID_HANDLE_VALUE && file_ != nullptr; }
  std::int64_t sent() const { return sent_; }
  int error() const { return error_; }

  // Bytes [first, first + length) of the body in pieces: full pieces, then the remainder.
  bool SendRange(std::int64_t first, std::int64_t length) {
    const std::int64_t full = length / piece_;
    const std::int64_t remainder = length % piece_;
    std::int64_t at = first;
    if (SentFromFile()) {
      // The kernel takes the full pieces in one run from the file: the same bytes with fewer
      // calls and wakes. A failure inside them is a full piece's, as it would be piece by piece.
      const std::int64_t bytes = full * piece_;
      if (bytes > 0 && !TransmitAt(at, static_cast<std::size_t>(bytes), false)) return false;
      return remainder == 0 || TransmitAt(at + bytes, static_cast<std::size_t>(remainder), true);
    }
    for (std::int64_t i = 0; i < full; ++i, at += piece_) {
      if (!SendPieceAt(at, static_cast<std::size_t>(piece_), false)) return false;
    }
    return remainder == 0 || SendPieceAt(at, static_cast<std::size_t>(remainder), true);
  }

  // Data that is neither read from the file nor cut from the body (a part header, the closing
  // boundary), framed like a piece and counted.
  bool SendText(const std::string& text) { return SendPiece(text.data(), text.size(), false); }

 private:
  // Without chunk framing and without a trace to show the bytes, the kernel sends the pieces
  // from the file itself: the same bytes, not copied through the transfer buffer.
  bool SentFromFile() const { return FromFile() && !chunked_ && conn_.settings().LogTrace == 0; }

  bool SendPieceAt(std::int64_t offset, std::size_t n, bool last) {
    if (!FromFile()) return SendPiece(body_ + offset, n, last);
    if (!ReadAt(offset, n)) return false;
    return SendPiece(buffer_, n, last);
  }

  // n bytes of the file from `offset` sent from the file, with SendRaw's bound and lines. A file
  // that has become shorter ends the transfer as it does for ReadAt.
  bool TransmitAt(std::int64_t offset, std::size_t n, bool last) {
    const SOCKET s = conn_.link.Socket;
    std::size_t done = 0;
    while (done < n) {
      const int want = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      const SendResult r =
          w_.io_.TransmitBounded(s, file_, at, want, [this, last] { BlockedLine(last); });
      if (r.sent > 0) {
        done += static_cast<std::size_t>(r.sent);
        sent_ += r.sent;
      }
      if (r.sent == want) continue;
      if (r.blocked) return Fail(r.error);
      if (r.error == 0) return Fail(ERROR_HANDLE_EOF);
      return SendFailed(r.error, last);
    }
    return true;
  }

  // n bytes of the file from `offset` into the transfer buffer. A file that has become shorter
  // than the answer's length ends the transfer: the bytes promised cannot be sent.
  bool ReadAt(std::int64_t offset, std::size_t n) {
    if (buffer_ == nullptr) {
      ownBuffer_ = std::make_unique_for_overwrite<char[]>(bufferSize_);
      buffer_ = ownBuffer_.get();
    }
    LONG high = static_cast<LONG>(static_cast<std::uint64_t>(offset) >> 32);
    SetLastError(ERROR_SUCCESS);
    if (SetFilePointer(file_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS) {
      return Fail(static_cast<int>(GetLastError()));
    }
    std::size_t done = 0;
    while (done < n) {
      DWORD read = 0;
      if (!ReadFile(file_, buffer_ + done, static_cast<DWORD>(n - done), &read, nullptr)) {
        return Fail(static_cast<int>(GetLastError()));
      }
      if (read == 0) return Fail(ERROR_HANDLE_EOF);
      done += read;
    }
    return true;
  }

  // A chunk's size line and data wait in the socket for its closing CR LF, to leave together.
  bool SendPiece(const char* data, std::size_t n, bool last) {
    if (chunked_) {
      char sizeLine[24];
      int length = std::snprintf(sizeLine, sizeof sizeLine, "%zX\r\n", n);
      if (!SendRaw(sizeLine, static_cast<std::size_t>(length), last, false, MSG_MORE)) return false;
    }
    if (!SendRaw(data, n, last, true, chunked_ ? MSG_MORE : 0)) return false;
    return !chunked_ || SendRaw("\r\n", 2, last, false);
  }

  // Sends every byte, resuming after the bytes a send took, so nothing goes out twice; every
  // attempt that stays blocked is written to the error log, and when they run out in a row the
  // transfer ends (the socket helpers' bound).
  bool SendRaw(const char* data, std::size_t n, bool last, bool counted, int flags = 0) {
    const SOCKET s = conn_.link.Socket;
    std::size_t done = 0;
    while (done < n) {
      const int want = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
      const SendResult r =
          w_.io_.SendBounded(s, data + done, want, flags, [this, last] { BlockedLine(last); });
      if (r.sent > 0) {
        Trace(s, data + done, r.sent);
        done += static_cast<std::size_t>(r.sent);
        if (counted) sent_ += r.sent;
      }
      if (r.sent == want) continue;
      if (r.blocked) return Fail(r.error);
      return SendFailed(r.error == 0 ? WSAECONNRESET : r.error, last);
    }
    return true;
  }

  void BlockedLine(bool last) {
    w_.Error(last ? "Warning: Socket blocked for last send in clientWrite()\r\n"
                  : "Warning: Connection blocked in clientWrite()\r\n");
  }

  // The error-log line of a send that failed with `code`; ends the transfer.
  bool SendFailed(int code, bool last) {
    char line[128];
    if (code == WSAECONNRESET) {
      std::snprintf(line, sizeof line, "Warning: Connection reset in clientWrite() (Thread %d)\r\n",
                    slot_);
    } else if (last) {
      std::snprintf(line, sizeof line,
                    "Warning: Socket error %d for last send in clientWrite() (Thread %d)\r\n",
                    code, slot_);
    } else {
      std::snprintf(line, sizeof line, "Warning: Socket error %d in clientWrite() (Thread %d)\r\n",
                    code, slot_);
    }
    w_.Error(line);
    return Fail(code);
  }

  // The trace log sees every byte sent, up to a zero byte as the socket helpers trace.
  void Trace(SOCKET s, const char* data, int n) {
    if (conn_.settings().LogTrace == 0) return;
    const void* zero = std::memchr(data, '\0', static_cast<std::size_t>(n));
    int traced = zero ? static_cast<int>(static_cast<const char*>(zero) - data) : n;
    w_.logs_.WriteTraceLog(data, traced, 1, s);
  }

  bool Fail(int code) {
    error_ = code != 0 ? code : WSAECONNRESET;
    EndsConnection(conn_);
    return false;
  }

  ResponseWriter& w_;
  ClientConnection& conn_;
  const int slot_;
  const bool chunked_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  char* buffer_ = nullptr;
  std::size_t bufferSize_ = 0;
  std::unique_ptr<char[]> ownBuffer_;  // the transfer buffer made on demand
  const char* body_ = nullptr;
  std::int64_t piece_ = 1;
  std::int64_t sent_ = 0;
  int error_ = 0;
};

// ---- The writer
// ----------------------------------------------------------------------------------

void ResponseWriter::Error(const std::string& line) { logs_.WriteErrorLog(line.c_str()); }

bool ResponseWriter::ParseRange(int slot, std::string_view text, std::int64_t* first,
                                std::int64_t* last, std::int64_t total) {
  RangeSpec rangeSpec = ReadRangeSpec(text, total);
  *first = rangeSpec.first;
  *last = rangeSpec.last;
  if (rangeSpec.fault == RangeFault::kNone) return true;
  // A header value never holds CR or LF, but a caller's text might: the log keeps one line.
  const std::string whole = EscapeLineBreaks(text);
  const std::string after = EscapeLineBreaks(rangeSpec.afterBytes);
  const char* format = rangeSpec.fault == RangeFault::kNoDash
                           ? "Info: Thread %d Invalid Range with no '-': %s (%s)\r\n"
                           : "Info: Thread %d Invalid Range: %s (%s) \r\n";
  std::vector<char> line(whole.size() + after.size() + 96);
  std::snprintf(line.data(), line.size(), format, slot, whole.c_str(), after.c_str());
  Error(line.data());
  return false;
}

RangePlan ResponseWriter::PlanLogged(std::string_view rangeText, std::int64_t total, int slot) {
  return Plan(rangeText, [&](std::string_view item, ByteRange* range) {
    bool valid = ParseRange(slot, item, &range->first, &range->last, total);
    range->rangeSpec = item;
    return valid;
  });
}

void ResponseWriter::LogRangeInfo(const std::string& what, const ByteRange& part,
                                  std::int64_t total) {
  Error("Info: " + what + ": " + EscapeLineBreaks(part.rangeSpec) +
        ", start=" + std::to_string(part.first) + ", end=" + std::to_string(part.last) +
        ", totallength=" + std::to_string(total) + "\r\n");
}

int ResponseWriter::clientWrite(ClientWriteOptions& options) {
  const shell::Settings& settings = conn_.settings();
  Transfer transfer(*this, options.slot, options.chunked);
  std::int64_t length = LengthOf(options.lengthText);
  if (options.chunked && length <= 0) return 0;
  length = std::max<std::int64_t>(length, 0);
  const std::string status = conn_.request.Status.substr(0, 3);
  auto complete = [&](const std::string& count) {
    if (options.kind != kBodyUnlogged) ReportAnswer(conn_, logs_, status, count);
  };

  // The piece: a multiple of OutRateBufSize, up to MaxRateSize, and never more than the transfer
  // buffer holds.
  const std::int64_t unit = std::max<DWORD>(settings.OutRateBufSize, 1);
  const std::int64_t most = settings.MaxRateSize ? settings.MaxRateSize : kDefaultMaxRateSize;
  std::int64_t piece = length < unit    ? unit
                       : length <= most ? length / unit * unit
                                        : (most + unit - 1) / unit * unit;
  const bool fromFile = options.file != INVALID_HANDLE_VALUE && options.file != nullptr;
  if (fromFile && options.bufferSize == 0) {
    EndsConnection(conn_);
    return ERROR_INVALID_PARAMETER;
  }
  if (fromFile && piece > static_cast<std::int64_t>(options.bufferSize)) {
    piece = static_cast<std::int64_t>(options.bufferSize) / unit * unit;
    if (piece == 0) piece = static_cast<std::int64_t>(options.bufferSize);
  }
  if (piece <= 0) piece = 1;
  transfer.SetPiece(piece);

  // The body's bytes in memory: CGI output of kind 2 starts after its own header block, and no
  // byte beyond the buffer is ever taken.
  const char* body = options.buffer;
  std::int64_t total = length;
  bool shortBody = false;
  if (!fromFile) {
    std::size_t start = 0;
    if (options.kind == kBodyCgi && options.buffer != nullptr) {
      start = FindBodyStart(std::string_view(options.buffer, options.bufferSize)).value_or(0);
      start = std::min(start, options.bufferSize);
    }
    body = options.buffer == nullptr ? nullptr : options.buffer + start;
    const std::int64_t available =
        options.buffer == nullptr ? 0 : static_cast<std::int64_t>(options.bufferSize - start);
    shortBody = total > available;
    total = std::min(total, available);
  }
  transfer.SetSource(options.file, options.buffer, options.bufferSize, body);

  RangePlan plan;
  if (options.kind == kBodyDocument && !options.range.empty())
    plan = PlanLogged(options.range, total, options.slot);
  if (plan.kind == RangePlan::Kind::kSingle) {
    LogRangeInfo("Single Range", plan.parts.front(), total);
    options.lengthText = std::to_string(plan.parts.front().Length());
  } else if (plan.kind == RangePlan::Kind::kMultipart && conn_.request.HeadRequest) {
    for (const ByteRange& part : plan.parts) LogRangeInfo("Multiple Ranges", part, total);
    options.lengthText = std::to_string(plan.Length());
  }

  if (options.kind != kBodyUnlogged) {
    if (options.notModified) {
      ReportAnswer(conn_, logs_, "304", "0");
      return 0;
    }
    if (conn_.request.HeadRequest) {
      complete(options.lengthText);
      return 0;
    }
  } else if (conn_.request.HeadRequest) {
    return 0;
  }

  // Fewer bytes than the header promised: only closing the connection frames such an answer.
  if (shortBody) EndsConnection(conn_);
  bool ok = true;
  if (plan.kind == RangePlan::Kind::kMultipart) {
    bool firstPart = true;
    for (const ByteRange& part : plan.parts) {
      LogRangeInfo("Thread " + std::to_string(options.slot) + " Multiple Ranges", part, total);
      std::string header = firstPart ? "" : "\r\n";
      header += "--" + std::string(options.boundary) +
                "\r\nContent-Type: " + std::string(options.contentType) +
                "\r\nContent-Range: bytes " + std::to_string(part.first) + "-" +
                std::to_string(part.last) + "/" + std::to_string(total) + "\r\n\r\n";
      firstPart = false;
      ok = transfer.SendText(header) && transfer.SendRange(part.first, part.Length());
      if (!ok) break;
    }
    if (ok) ok = transfer.SendText("\r\n--" + std::string(options.boundary) + "--\r\n");
  } else if (plan.kind == RangePlan::Kind::kSingle) {
    ok = transfer.SendRange(plan.parts.front().first, plan.parts.front().Length());
  } else {
    ok = transfer.SendRange(0, total);
  }
  complete(std::to_string(transfer.sent()));
  return ok ? 0 : transfer.error();
}

int ResponseWriter::EndChunkedBody() {
  if (!conn_.request.Chunked) return 0;
  conn_.request.Chunked = 0;
  if (conn_.request.HeadRequest) return 0;
  static constexpr char kLastChunk[] = "0\r\n\r\n";
  if (io_.SendAll(conn_.link.Socket, kLastChunk, sizeof kLastChunk - 1, 0) ==
      sizeof kLastChunk - 1) {
    return 0;
  }
  EndsConnection(conn_);
  int code = WSAGetLastError();
  return code != 0 ? code : WSAECONNRESET;
}

int ResponseWriter::SelectRead(SOCKET s) {
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(s, &readSet);
  timeval zero{0, 0};
  int n = io_.SelectSockets(0, &readSet, nullptr, nullptr, &zero);
  if (n == SOCKET_ERROR) {
    char line[64];
    std::snprintf(line, sizeof line, "select() to read failed for socket %d\r\n",
                  static_cast<int>(s));
    Error(line);
  }
  return n;
}

int ResponseWriter::SelectWrite(SOCKET s) {
  fd_set writeSet;
  FD_ZERO(&writeSet);
  FD_SET(s, &writeSet);
  timeval second{1, 0};
  int n = io_.SelectSockets(0, nullptr, &writeSet, nullptr, &second);
  if (n == SOCKET_ERROR) {
    char line[64];
    std::snprintf(line, sizeof line, "select() to write failed for socket %d\r\n",
                  static_cast<int>(s));
    Error(line);
  }
  return n;
}

}  // namespace server
