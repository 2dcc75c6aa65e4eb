// The socket helpers every subsystem uses for client and upstream sockets: plain calls, sending a
// whole buffer or one chunk of the chunked coding, receiving, and waiting with select. They go
// through one object so that the socket trace log (on with the setting LogTrace) sees every byte
// that SendAll, SendChunk and Recv move. The server window owns one and forwards to it.
// None of them closes a socket; failures come back as results with WSAGetLastError set.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/win32/win_types.h"
#include "platform/winsock/winsock.h"
#include "server/server_logs.h"

namespace server {

// A send that takes nothing for this many waits in a row gives up (SendBounded).
inline constexpr int kSendBlockedAttemptsMax = 200;

// What a bounded send came to: the bytes the socket took, and the WinSock code that stopped it
// (0 when every byte went out, or when a send took nothing without an error); `blocked` when the
// blocked attempts ran out.
struct SendResult {
  int sent = 0;
  int error = 0;
  bool blocked = false;
};

class SocketIo {
 public:
  // Traces go to the logs' trace writer, the chunk trailer's failure to its error writer.
  explicit SocketIo(ServerLogs& logs) : logs_(logs) {}
  SocketIo(const SocketIo&) = delete;
  SocketIo& operator=(const SocketIo&) = delete;

  // socket(), connect(), one send() and one recv(), results unchanged and nothing traced.
  SOCKET OpenSocket(int family, int type, int protocol);
  int ConnectSocket(SOCKET socket, const sockaddr* address, int addressLength);
  int SendBytes(SOCKET socket, const char* data, int length, int flags);
  int RecvBytes(SOCKET socket, char* buffer, int capacity, int flags);

  // The bytes waiting (a look at up to 1024 of them, which stay waiting); 0 when the peer has
  // closed; -1 on error.
  int PeekSocket(SOCKET socket);

  // Sends all of the buffer, however many sends it takes, and never without end: a send that
  // takes nothing within sendBlockedWaitMs (the send time-out the accept loop gives every client
  // socket, or a wait for room on a socket that does not wait itself) is a blocked attempt, which
  // `blocked` hears of; after kSendBlockedAttemptsMax of them in a row the send gives up. Any
  // progress starts the count again: a byte taken, or the peer taking bytes from the send queue
  // meanwhile, so a slow reader that keeps reading gets everything. Nothing is traced.
  SendResult SendBounded(SOCKET socket, const char* data, int length, int flags,
                         const std::function<void()>& blocked = nullptr);
  // SendBounded for `length` bytes of an open file from byte `offset`, sent by the kernel from
  // the file (TransmitFileBytes) without passing through a buffer of ours; a file that ends first
  // gives fewer bytes without an error. Nothing is traced, so a caller that traces sends from
  // its own buffer instead.
  SendResult TransmitBounded(SOCKET socket, HANDLE file, std::int64_t offset, int length,
                             const std::function<void()>& blocked = nullptr);

  // Sends the whole buffer as SendBounded does: `length`, or 0 when a send took nothing, or -1
  // (WSAGetLastError tells why; a send that stayed blocked gives its time-out's code). On success
  // the data is traced once, up to its first zero byte.
  int SendAll(SOCKET socket, const char* data, int length, int flags);

  // Sends the buffer; with `chunked`, framed as one chunk: the size in upper-case hexadecimal and
  // CR LF, the data, CR LF, each traced apart. The data's result (`length`, 0 or -1); -1 when the
  // size line or the closing CR LF fails (the latter is also written to the error log). A length
  // of 0 sends nothing, not even the framing, and gives 0. A chunk of up to kJoinedChunkMax
  // bytes goes out in one send, its parts copied together; its traces and results stay those of
  // the three sends.
  int SendChunk(SOCKET socket, const char* data, int length, bool chunked);
  static constexpr int kJoinedChunkMax = 16 * 1024;
  // SendAll of `first`, then SendChunk of the data as one chunk: true when both went out whole
  // (WSAGetLastError tells why not). When both fit in a joined chunk they go out in one send,
  // and the wire, the traces and the failures stay those of the two calls.
  bool SendThenChunk(SOCKET socket, std::string_view first, const char* data, int length);

  // One recv(); what it received is traced. The result unchanged.
  int Recv(SOCKET socket, char* buffer, int capacity, int flags);

  // select() as is.
  int SelectSockets(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                    const timeval* timeout);
  // Waits up to `timeoutMs` (INFINITE: no limit) for the socket to be readable: 1 readable,
  // 0 time-out, -1 error.
  int WaitReadable(SOCKET socket, DWORD timeoutMs);
  // Waits for readable or exceptional (out-of-band data): the number of the two sets the socket
  // is ready in (2 = both), 0 time-out, -1 error. *exceptional, when given, tells whether it is
  // in the exception set, so a caller can tell urgent data alone (1, exceptional) from data.
  int WaitReadableOrError(SOCKET socket, DWORD timeoutMs, bool* exceptional = nullptr);
  // Waits up to `timeoutMs` for room to send: 1, 0 time-out, -1 error.
  int WaitWritable(SOCKET socket, DWORD timeoutMs);

  // Reads and drops what arrives, until `most` bytes were read, the peer closed, the connection
  // failed, or `timeoutMs` passed in all; returns the bytes dropped. What it reads is traced.
  std::int64_t DropIncoming(SOCKET socket, std::int64_t most, DWORD timeoutMs);

 private:
  // The loop of the bounded sends: sendRest(bytes sent so far) sends more of the rest.
  SendResult BoundSends(SOCKET socket, int length, const std::function<int(int done)>& sendRest,
                        const std::function<void()>& blocked);
  // The send loop of SendAll without its trace.
  int SendWhole(SOCKET socket, const char* data, int length, int flags);
  void TraceSent(SOCKET socket, const char* data, int length);
  // SendChunk of a chunked piece in one send, after `first` (SendAll's bytes, none when empty):
  // the chunk's result, which is `length` only when `first` went out whole too.
  int SendJoinedChunk(SOCKET socket, std::string_view first, const char* data, int length);
  // The closing CR LF of a chunk was not sent: the error log's line, and -1.
  int ChunkEndFailed(SOCKET socket, int code);
  bool Tracing() const { return logs_.settings().LogTrace != 0; }

  ServerLogs& logs_;
};

}  // namespace server
