// The socket helpers over the WinSock layer.
#include "server/socket_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/clock.h"
#include "server/server_timing.h"

namespace server {
namespace {

constexpr int kPeekSize = 1024;

// Whole seconds and the rest are split because tv_usec must stay below one million: 1500 ms gives
// tv_sec 1 and tv_usec 500000.
timeval TimeoutOf(DWORD milliseconds) {
  timeval tv;
  tv.tv_sec = static_cast<long>(milliseconds / 1000);
  tv.tv_usec = static_cast<long>(milliseconds % 1000) * 1000;
  return tv;
}

}  // namespace

SOCKET SocketIo::OpenSocket(int family, int type, int protocol) {
  return socket(family, type, protocol);
}

int SocketIo::ConnectSocket(SOCKET s, const sockaddr* address, int addressLength) {
  return connect(s, address, addressLength);
}

int SocketIo::SendBytes(SOCKET s, const char* data, int length, int flags) {
  return send(s, data, length, flags);
}

int SocketIo::RecvBytes(SOCKET s, char* buffer, int capacity, int flags) {
  return recv(s, buffer, capacity, flags);
}

// MSG_PEEK leaves the bytes queued, so the next receive gets them again. The result is at most
// kPeekSize even when more is waiting, 0 when the peer has closed its side, and SOCKET_ERROR on
// failure.
int SocketIo::PeekSocket(SOCKET s) {
  char buffer[kPeekSize];
  return recv(s, buffer, kPeekSize, MSG_PEEK);
}

// The callback is given the count already sent, so each retry starts at the first unsent byte.
SendResult SocketIo::SendBounded(SOCKET s, const char* data, int length, int flags,
                                 const std::function<void()>& blocked) {
  return BoundSends(
      s, length, [&](int done) { return send(s, data + done, length - done, flags); }, blocked);
}

SendResult SocketIo::TransmitBounded(SOCKET s, HANDLE file, std::int64_t offset, int length,
                                     const std::function<void()>& blocked) {
  return BoundSends(
      s, length, [&](int done) { return TransmitFileBytes(s, file, offset + done, length - done); },
      blocked);
}

// The loop behind both bounded sends. It ends in one of four ways: everything sent, a send that
// returned 0 (error stays 0), a hard error, or too many blocked attempts in a row (error and
// blocked both set). In each case result.sent holds what was taken before the end, which callers
// need to tell how far a frame got.
SendResult SocketIo::BoundSends(SOCKET s, int length, const std::function<int(int done)>& sendRest,
                                const std::function<void()>& blocked) {
  const DWORD waitMs = Timing().sendBlockedWaitMs;
  SendResult result;
  int attempts = 0;
  // What the send queue held at the last blocked attempt, when it was read.
  bool queueKnown = false;
  u_long queued = 0;
  while (result.sent < length) {
    const std::uint64_t tried = win32::SystemClock().TicksMs();
    const int n = sendRest(result.sent);
    if (n > 0) {
      result.sent += n;
      attempts = 0;
      // The bytes just taken went into the queue, so its earlier size can no longer show whether
      // the reader is draining it.
      queueKnown = false;
      if (result.sent < length) Sleep(0);
      continue;
    }
    if (n == 0) return result;
    // Read before the callback and the ioctlsocket call below, since either may replace the
    // thread's last error.
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK && code != WSAETIMEDOUT) {
      result.error = code;
      return result;
    }
    if (blocked) blocked();
    // A reader that takes bytes slowly empties the send queue long before the queue has room
    // enough for a send to take more: it is slow, not gone, and its count starts again.
    u_long now = 0;
    if (ioctlsocket(s, FIONWRITE, &now) == 0) {
      // With 60000 bytes queued at the last blocked attempt and 52000 now, the count drops to 0
      // and this attempt becomes the first again. An unchanged or larger queue lets it run on, as
      // does a queue size that cannot be read.
      if (queueKnown && now < queued) attempts = 0;
      queueKnown = true;
      queued = now;
    }
    if (++attempts >= kSendBlockedAttemptsMax) {
      result.error = code;
      result.blocked = true;
      return result;
    }
    // A send that waited its time-out has waited already; one that gave up at once waits for
    // room, at most the rest of that time.
    const std::uint64_t waited = win32::SystemClock().TicksMs() - tried;
    // With a limit of 100 ms, a send that gave up after 30 ms waits up to 70 more. The comparison
    // also keeps the unsigned subtraction from wrapping. The wait's result is not needed, as the
    // next send reports the socket's state.
    if (waited < waitMs) WaitWritable(s, waitMs - static_cast<DWORD>(waited));
  }
  return result;
}

// All or nothing for the caller: the full length, 0 when a send returned 0 or there was nothing to
// send, else SOCKET_ERROR. A partial count is not reported.
int SocketIo::SendWhole(SOCKET s, const char* data, int length, int flags) {
  if (length == 0) return 0;
  const SendResult result = SendBounded(s, data, length, flags);
  if (result.sent == length) return length;
  if (result.error == 0) return 0;
  // The waits and queue queries made since the failing send may have changed the last error, so it
  // is put back for callers that read it.
  WSASetLastError(result.error);
  return SOCKET_ERROR;
}

// Data that holds a zero byte is traced up to it; the bound keeps binary data without one
// from being read past its end.
void SocketIo::TraceSent(SOCKET s, const char* data, int length) {
  if (!Tracing()) return;
  const void* zero = std::memchr(data, '\0', static_cast<std::size_t>(length));
  int traced = zero ? static_cast<int>(static_cast<const char*>(zero) - data) : length;
  logs_.WriteTraceLog(data, traced, 1, s);
}

int SocketIo::SendAll(SOCKET s, const char* data, int length, int flags) {
  int result = SendWhole(s, data, length, flags);
  if (result > 0) TraceSent(s, data, result);
  return result;
}

namespace {
constexpr char kChunkEnd[] = "\r\n";
// sizeof counts the terminating zero, which must not go on the wire.
constexpr int kChunkEndLength = sizeof kChunkEnd - 1;
}  // namespace

int SocketIo::ChunkEndFailed(SOCKET s, int code) {
  char line[160];
  std::snprintf(line, sizeof line,
                "sending chunked trailer %d bytes: \"%s\",to socket %d failed with error %d\r\n",
                kChunkEndLength, kChunkEnd, static_cast<int>(s), code);
  logs_.WriteErrorLog(line);
  return SOCKET_ERROR;
}

// Puts the leading bytes, size line, data and chunk end into one buffer so that they go out
// together. With 200 leading bytes and 26 of data, the size line is "1A" plus CR LF and the frame
// is 200 + 4 + 26 + 2 = 232 bytes. Success returns the data length, 26, not the frame's.
int SocketIo::SendJoinedChunk(SOCKET s, std::string_view first, const char* data, int length) {
  const int firstLength = static_cast<int>(first.size());
  char sizeLine[16];
  const int sizeLength =
      std::snprintf(sizeLine, sizeof sizeLine, "%X\r\n", static_cast<unsigned>(length));
  std::string frame;
  frame.reserve(first.size() + static_cast<std::size_t>(sizeLength + length + kChunkEndLength));
  frame.append(first);
  frame.append(sizeLine, static_cast<std::size_t>(sizeLength));
  frame.append(data, static_cast<std::size_t>(length));
  frame.append(kChunkEnd, kChunkEndLength);
  const int total = static_cast<int>(frame.size());
  const SendResult result = SendBounded(s, frame.data(), total, 0);
  // Each part is traced, and a failure reported, as if it had been sent on its own.
  const bool firstSent = result.sent >= firstLength;
  // The limits add up along the frame: in the 232-byte example the size line is out at 204 bytes
  // and the data at 230, so a stop at 231 means only the chunk end failed.
  const bool sizeSent = result.sent >= firstLength + sizeLength;
  const bool dataSent = result.sent >= firstLength + sizeLength + length;
  if (firstLength > 0 && firstSent) TraceSent(s, first.data(), firstLength);
  if (sizeSent && Tracing()) logs_.WriteTraceLog(sizeLine, sizeLength, 1, s);
  if (dataSent) TraceSent(s, data, length);
  if (result.sent == total) {
    if (Tracing()) logs_.WriteTraceLog(kChunkEnd, kChunkEndLength, 1, s);
    return length;
  }
  // Set after the trace writes, so that ChunkEndFailed below and the caller see the send's own
  // error.
  if (result.error != 0) WSASetLastError(result.error);
  if (!dataSent) return result.error == 0 ? 0 : SOCKET_ERROR;
  return ChunkEndFailed(s, WSAGetLastError());
}

int SocketIo::SendChunk(SOCKET s, const char* data, int length, bool chunked) {
  // A chunk of size zero marks the end of a chunked body, so empty data must not be framed as one.
  if (length <= 0) return 0;
  if (chunked && length <= kJoinedChunkMax) return SendJoinedChunk(s, {}, data, length);
  if (chunked) {
    // The size line goes through the send loop too: a part of it lost would break the framing.
    char sizeLine[16];
    int sizeLength =
        std::snprintf(sizeLine, sizeof sizeLine, "%X\r\n", static_cast<unsigned>(length));
    int sent = SendWhole(s, sizeLine, sizeLength, 0);
    if (sent <= 0) return sent;
    if (Tracing()) logs_.WriteTraceLog(sizeLine, sizeLength, 1, s);
  }
  int result = SendWhole(s, data, length, 0);
  if (result <= 0) return result;
  TraceSent(s, data, length);
  if (chunked) {
    // Compared with the full length so that a result of 0 counts as a failure too: without its end
    // the chunk is incomplete.
    if (SendWhole(s, kChunkEnd, kChunkEndLength, 0) != kChunkEndLength) {
      return ChunkEndFailed(s, WSAGetLastError());
    }
    if (Tracing()) logs_.WriteTraceLog(kChunkEnd, kChunkEndLength, 1, s);
  }
  return result;
}

// Only a chunk and leading bytes that are both within kJoinedChunkMax are copied into one frame;
// otherwise each goes out separately, and the chunk is not tried once the leading bytes fail.
// Without data, only the leading bytes are sent.
bool SocketIo::SendThenChunk(SOCKET s, std::string_view first, const char* data, int length) {
  const int firstLength = static_cast<int>(first.size());
  if (length <= 0 || length > kJoinedChunkMax || firstLength > kJoinedChunkMax) {
    return (firstLength == 0 || SendAll(s, first.data(), firstLength, 0) == firstLength) &&
           (length <= 0 || SendChunk(s, data, length, true) == length);
  }
  return SendJoinedChunk(s, first, data, length) == length;
}

int SocketIo::Recv(SOCKET s, char* buffer, int capacity, int flags) {
  int n = recv(s, buffer, capacity, flags);
  if (n > 0 && Tracing()) logs_.WriteTraceLog(buffer, n, 0, s);
  return n;
}

int SocketIo::SelectSockets(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                            const timeval* timeout) {
  return select(count, readSet, writeSet, errorSet, timeout);
}

// Gives 1 when readable, 0 on time-out and -1 on failure. A closed connection counts as readable
// too, and the following receive then returns 0. INFINITE passes no timeval, which makes select
// wait without limit.
int SocketIo::WaitReadable(SOCKET s, DWORD timeoutMs) {
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(s, &readSet);
  timeval tv = TimeoutOf(timeoutMs);
  int n = select(0, &readSet, nullptr, nullptr, timeoutMs == INFINITE ? nullptr : &tv);
  if (n == SOCKET_ERROR) return -1;
  return n > 0 ? 1 : 0;
}

int SocketIo::WaitWritable(SOCKET s, DWORD timeoutMs) {
  fd_set writeSet;
  FD_ZERO(&writeSet);
  FD_SET(s, &writeSet);
  timeval tv = TimeoutOf(timeoutMs);
  int n = select(0, nullptr, &writeSet, nullptr, &tv);
  if (n == SOCKET_ERROR) return -1;
  return n > 0 ? 1 : 0;
}

std::int64_t SocketIo::DropIncoming(SOCKET s, std::int64_t most, DWORD timeoutMs) {
  // One deadline for the whole drain, so a client that drips bytes cannot extend it with each one.
  const std::uint64_t until = win32::SystemClock().TicksMs() + timeoutMs;
  std::int64_t dropped = 0;
  char scrap[4096];
  while (dropped < most) {
    const std::uint64_t now = win32::SystemClock().TicksMs();
    if (now >= until || WaitReadable(s, static_cast<DWORD>(until - now)) <= 0) break;
    // Never asks for more than is left to drop, so bytes beyond `most` stay in the socket: for
    // 5000 the first read asks for 4096 and, if that is filled, the next for 904.
    const int want = static_cast<int>(std::min<std::int64_t>(most - dropped, sizeof scrap));
    const int n = Recv(s, scrap, want, 0);
    if (n <= 0) break;
    dropped += n;
  }
  return dropped;
}

int SocketIo::WaitReadableOrError(SOCKET s, DWORD timeoutMs, bool* exceptional) {
  fd_set readSet;
  fd_set exceptSet;
  FD_ZERO(&readSet);
  FD_ZERO(&exceptSet);
  FD_SET(s, &readSet);
  FD_SET(s, &exceptSet);
  timeval tv = TimeoutOf(timeoutMs);
  int n = select(0, &readSet, nullptr, &exceptSet, timeoutMs == INFINITE ? nullptr : &tv);
  if (exceptional) *exceptional = n > 0 && FD_ISSET(s, &exceptSet);
  // select counts a socket once per set, so one that is both readable and exceptional gives 2;
  // test for above zero, not for 1.
  return n == SOCKET_ERROR ? -1 : n;
}

}  // namespace server
