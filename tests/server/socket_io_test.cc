// The socket helpers against real loopback peers: whole sends over partial ones, the bound of a
// send to a reader that stopped, chunk framing and its failures, resets, a receive woken by a
// close from another thread, peeking, the waits, dropping what arrives, and the trace log holding
// every byte moved.
#include "server/socket_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "log_fixture.h"
#include "sandbox.h"
#include "loopback.h"
#include "platform/win32/files.h"
#include "platform/winsock/sys.h"
#include "platform/winsock/winsock.h"
#include "server/server_timing.h"

namespace {

using servertest::kStamp;
using winsock::sys::ScopedSysCall;
using winsock::sys::ScopedSysFault;
using winsock::sys::Table;
using wsatest::MakePair;
using wsatest::Pair;

class SocketIoTest : public servertest::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override {
    for (int i = 0; i < 100 && WSACleanup() == 0; ++i) {
    }
    LogTest::TearDown();
  }

  // Receives exactly n bytes through the helper (so they are traced), noting each piece.
  std::string ReceiveAll(SOCKET s, std::size_t n, std::vector<std::string>* pieces = nullptr) {
    std::string got;
    char buffer[4096];
    while (got.size() < n) {
      int r = io.Recv(s, buffer, static_cast<int>(std::min(sizeof buffer, n - got.size())), 0);
      if (r <= 0) {
        ADD_FAILURE() << "recv " << r << " code " << WSAGetLastError();
        break;
      }
      got.append(buffer, static_cast<std::size_t>(r));
      if (pieces) pieces->emplace_back(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

  // The trace entry of data as the trace writer forms it (the stamp of the stopped clock).
  static std::string Entry(bool sent, SOCKET s, const std::string& data) {
    const char* marker = sent ? ">>>" : "<<<";
    std::string stamp(kStamp);
    return std::string(marker) + " s=" + std::to_string(s) + ": " + stamp + marker + "\r\n" + data +
           (data.ends_with('\n') ? "" : "\r\n");
  }

  server::SocketIo io{logs};
};

// Bytes that say where they are, without zero bytes or line feeds.
std::string Pattern(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return s;
}

constexpr std::size_t kPiece = 7000;
std::atomic<int> sendCalls{0};
ssize_t SendAtMostAPiece(int fd, const void* buf, size_t len, int flags) {
  ++sendCalls;
  return winsock::sys::kLibc.send(fd, buf, std::min(len, kPiece), flags);
}

TEST_F(SocketIoTest, SendAllSurvivesPartialSendsAndTheTraceHoldsEveryByte) {
  Pair p = MakePair();
  const std::string data = Pattern(20000);
  std::vector<std::string> pieces;
  {
    ScopedSysCall<&Table::send> partial(&SendAtMostAPiece);
    sendCalls = 0;
    EXPECT_EQ(io.SendAll(p.client, data.data(), static_cast<int>(data.size()), 0), 20000);
    EXPECT_EQ(sendCalls.load(), 3);
  }
  EXPECT_EQ(ReceiveAll(p.server, data.size(), &pieces), data);
  std::string want = Entry(true, p.client, data);
  for (const std::string& piece : pieces) want += Entry(false, p.server, piece);
  EXPECT_EQ(TraceLog(), want);
}

TEST_F(SocketIoTest, SendAllToASlowReaderThroughSmallBuffers) {
  settings.LogTrace = 0;
  Pair p = MakePair();
  int small = 4096;
  ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small),
                       sizeof small),
            0);
  const std::string data = Pattern(1 << 20);
  std::string got;
  std::thread reader([&] {
    char buffer[1000];
    while (got.size() < data.size()) {
      int r = recv(p.server, buffer, sizeof buffer, 0);
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(io.SendAll(p.client, data.data(), static_cast<int>(data.size()), 0),
            static_cast<int>(data.size()));
  reader.join();
  EXPECT_TRUE(got == data) << "received " << got.size() << " bytes";
  EXPECT_EQ(TraceLog(), "");
}

// With the send time-out of a client socket, a send to a reader that stopped gives up after the
// blocked attempts, each one told, and comes back with the time-out's code; one to a reader
// that is slow but goes on gets everything, however many attempts it waits through.
TEST_F(SocketIoTest, SendAllIsBoundedForAReaderThatStopsAndNotForOneThatIsSlow) {
  settings.LogTrace = 0;
  server::Timing().sendBlockedWaitMs = 2;
  const DWORD wait = server::Timing().sendBlockedWaitMs;
  Pair p = MakePair();
  ASSERT_EQ(setsockopt(p.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof wait),
            0);
  const std::string data = Pattern(32 << 20);
  int blocked = 0;
  const server::SendResult stopped =
      io.SendBounded(p.client, data.data(), static_cast<int>(data.size()), 0, [&] { ++blocked; });
  EXPECT_TRUE(stopped.blocked);
  EXPECT_EQ(stopped.error, WSAETIMEDOUT);
  EXPECT_GT(stopped.sent, 0);
  EXPECT_LT(stopped.sent, static_cast<int>(data.size()));
  EXPECT_GE(blocked, server::kSendBlockedAttemptsMax);  // more when the buffers still grew
  EXPECT_EQ(io.SendAll(p.client, data.data(), static_cast<int>(data.size()), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

  Pair slow = MakePair();
  ASSERT_EQ(setsockopt(slow.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof wait),
            0);
  // Bounded buffers: grown by the kernel's tuning, they could take the whole send at once.
  const int buffers = 64 * 1024;
  ASSERT_EQ(setsockopt(slow.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffers),
                       sizeof buffers),
            0);
  ASSERT_EQ(setsockopt(slow.server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffers),
                       sizeof buffers),
            0);
  const std::string small = Pattern(4 << 20);
  std::string got;
  std::thread reader([&] {
    char buffer[64 * 1024];
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (got.size() < small.size()) {
      const int r = recv(slow.server, buffer, sizeof buffer, 0);
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
      // Slower than the wait: the sender sees blocked attempts between two reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  blocked = 0;
  const server::SendResult finished =
      io.SendBounded(slow.client, small.data(), static_cast<int>(small.size()), 0, [&] { ++blocked; });
  reader.join();
  EXPECT_EQ(finished.sent, static_cast<int>(small.size()));
  EXPECT_EQ(finished.error, 0);
  EXPECT_GT(blocked, 0);
  EXPECT_TRUE(got == small) << "received " << got.size() << " bytes";
  server::Timing() = server::ServerTiming();
}

// A send queue that the peer keeps emptying, though no send can take anything yet: the peer reads
// slowly, so the blocked attempts start counting again; once nothing moves they run out.
std::atomic<int> refusedSends{0};
std::atomic<bool> queueMoves{false};
std::atomic<int> queueLooks{0};
ssize_t NoRoomFor500Sends(int fd, const void* buf, size_t len, int flags) {
  if (++refusedSends <= 500) {
    errno = EAGAIN;
    return -1;
  }
  return winsock::sys::kLibc.send(fd, buf, len, flags);
}
int QueueOfAReader(int, int* count) {
  const int look = ++queueLooks;
  *count = queueMoves ? 1000000 - look : 1000000;
  return 0;
}

// The kernel's send from a file: the bytes from the offset, fewer without an error where the
// file ends, the same bound for a reader that stops, and a refusal for a handle that is no file.
TEST_F(SocketIoTest, TransmitBoundedSendsTheFileFromItsOffsetUnderTheSameBound) {
  settings.LogTrace = 0;
  server::Timing().sendBlockedWaitMs = 2;
  const DWORD wait = server::Timing().sendBlockedWaitMs;
  const std::string data = Pattern(32 << 20);
  testsupport::WriteFile(Path("doc.bin"), data);
  HANDLE file = CreateFile(Path("doc.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);

  Pair p = MakePair();
  std::string got;
  std::thread reader([&] { got = ReceiveAll(p.server, 500000 + 10); });
  const server::SendResult part = io.TransmitBounded(p.client, file, 1000, 500000);
  EXPECT_EQ(part.sent, 500000);
  EXPECT_EQ(part.error, 0);
  const server::SendResult end =
      io.TransmitBounded(p.client, file, static_cast<std::int64_t>(data.size()) - 10, 100);
  EXPECT_EQ(end.sent, 10);
  EXPECT_EQ(end.error, 0);
  EXPECT_FALSE(end.blocked);
  reader.join();
  EXPECT_TRUE(got == data.substr(1000, 500000) + data.substr(data.size() - 10)) << got.size();

  Pair stopped = MakePair();
  ASSERT_EQ(setsockopt(stopped.client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
                       sizeof wait),
            0);
  int blocked = 0;
  const server::SendResult given =
      io.TransmitBounded(stopped.client, file, 0, static_cast<int>(data.size()), [&] { ++blocked; });
  EXPECT_TRUE(given.blocked);
  EXPECT_EQ(given.error, WSAETIMEDOUT);
  EXPECT_LT(given.sent, static_cast<int>(data.size()));
  EXPECT_GE(blocked, server::kSendBlockedAttemptsMax);
  CloseHandle(file);

  EXPECT_EQ(TransmitFileBytes(p.client, INVALID_HANDLE_VALUE, 0, 10), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEBADF);
  server::Timing() = server::ServerTiming();
}

TEST_F(SocketIoTest, ABlockedSendWaitsOnWhileThePeerEmptiesTheSendQueue) {
  Pair p = MakePair();
  ScopedSysCall<&Table::send> noRoom(&NoRoomFor500Sends);
  ScopedSysCall<&Table::bytes_unsent> queue(&QueueOfAReader);
  int blocked = 0;
  refusedSends = 0;
  queueMoves = true;
  const server::SendResult slow = io.SendBounded(p.client, "data", 4, 0, [&] { ++blocked; });
  EXPECT_EQ(slow.sent, 4);
  EXPECT_EQ(blocked, 500);
  blocked = 0;
  refusedSends = 0;
  queueMoves = false;
  const server::SendResult stopped = io.SendBounded(p.client, "data", 4, 0, [&] { ++blocked; });
  EXPECT_TRUE(stopped.blocked);
  EXPECT_EQ(stopped.sent, 0);
  EXPECT_EQ(blocked, server::kSendBlockedAttemptsMax);
}

// Dropping what a peer sends stops at the count, at the peer's close, or at the time.
TEST_F(SocketIoTest, DropIncomingStopsAtTheCountTheCloseOrTheTime) {
  Pair p = MakePair();
  ASSERT_EQ(send(p.server, "0123456789", 10, 0), 10);
  EXPECT_EQ(io.DropIncoming(p.client, 4, 5000), 4);
  EXPECT_EQ(io.DropIncoming(p.client, 100, 50), 6) << "the time ran out";
  closesocket(p.server);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(io.DropIncoming(p.client, 100, 5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the close ends it";
}

TEST_F(SocketIoTest, SendAllTracesUpToAZeroByteButSendsItAll) {
  Pair p = MakePair();
  const std::string data("ab\0cd", 5);
  EXPECT_EQ(io.SendAll(p.client, data.data(), 5, 0), 5);
  char buffer[8];
  EXPECT_EQ(recv(p.server, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), data);
  EXPECT_EQ(TraceLog(), Entry(true, p.client, "ab"));
}

TEST_F(SocketIoTest, SendChunkFramesTheDataAndTracesEachPart) {
  const std::string data = Pattern(300);
  struct Case {
    int length;
    bool chunked;
    std::string wire;
  } cases[] = {
      {300, true, "12C\r\n" + data + "\r\n"},
      {5, true, "5\r\n" + data.substr(0, 5) + "\r\n"},
      {5, false, data.substr(0, 5)},
      {0, true, ""},
      {0, false, ""},
  };
  for (const Case& c : cases) {
    Pair p = MakePair();
    std::filesystem::remove(settings.LogPathTrace);
    EXPECT_EQ(io.SendChunk(p.client, data.data(), c.length, c.chunked), c.length);
    closesocket(p.client);
    std::string wire;
    char buffer[1024];
    for (int r; (r = recv(p.server, buffer, sizeof buffer, 0)) > 0;) wire.append(buffer, r);
    EXPECT_EQ(wire, c.wire) << c.length << (c.chunked ? " chunked" : "");
    std::string trace;
    if (c.length > 0) {
      char sizeLine[16];
      std::snprintf(sizeLine, sizeof sizeLine, "%X\r\n", c.length);
      if (c.chunked) trace += Entry(true, p.client, sizeLine);
      trace += Entry(true, p.client, data.substr(0, c.length));
      if (c.chunked) trace += Entry(true, p.client, "\r\n");
    }
    EXPECT_EQ(TraceLog(), trace) << c.length << (c.chunked ? " chunked" : "");
  }
}

// A chunk larger than a joined one goes out as three sends, the size line, the data and the
// closing CR LF; only the last one's failure is written to the error log. A small chunk is one
// send, whose failure is the data's.
TEST_F(SocketIoTest, SendChunkFailuresAndTheTrailerLine) {
  const int large = server::SocketIo::kJoinedChunkMax + 1;
  const std::string data = Pattern(large);
  struct Case {
    int length;
    int failing;  // the send that fails
    bool trailerLine;
  } cases[] = {
      {300, 1, false}, {large, 1, false}, {large, 2, false}, {large, 3, true},
  };
  for (const Case& c : cases) {
    Pair p = MakePair();
    std::filesystem::remove(settings.LogPathErrors);
    {
      ScopedSysFault<&Table::send> fault(c.failing, EPIPE);
      EXPECT_EQ(io.SendChunk(p.client, data.data(), c.length, true), -1) << c.failing;
    }
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << c.failing;
    std::string line;
    if (c.trailerLine) {
      line = std::string(kStamp) + "sending chunked trailer 2 bytes: \"\r\n\",to socket " +
             std::to_string(p.client) + " failed with error 10054\r\n";
    }
    EXPECT_EQ(testsupport::ReadFile(settings.LogPathErrors), line) << c.length << " " << c.failing;
  }
}

// The bytes before a chunk and the chunk leave in one send when both fit in a joined chunk (a
// second send, made to fail, is never reached), else as two calls; the wire and the traces are
// those of SendAll and SendChunk either way.
TEST_F(SocketIoTest, SendThenChunkJoinsTheBytesBeforeAChunkWithIt) {
  const int large = server::SocketIo::kJoinedChunkMax + 1;
  const std::string data = Pattern(large);
  const std::string block = "Content-Type: text/plain\r\n\r\n";
  struct Case {
    std::string first;
    int length;
    bool oneSend;
  } cases[] = {
      {block, 5, true},
      {"", 5, true},
      {block, 0, true},
      {block, large, false},
  };
  for (const Case& c : cases) {
    Pair p = MakePair();
    std::filesystem::remove(settings.LogPathTrace);
    {
      ScopedSysFault<&Table::send> fault(2, EPIPE);
      EXPECT_EQ(io.SendThenChunk(p.client, c.first, data.data(), c.length), c.oneSend)
          << c.first.size() << " + " << c.length;
    }
    if (!c.oneSend) continue;
    closesocket(p.client);
    std::string wire;
    char buffer[1024];
    for (int r; (r = recv(p.server, buffer, sizeof buffer, 0)) > 0;) wire.append(buffer, r);
    std::string want = c.first;
    std::string trace = c.first.empty() ? "" : Entry(true, p.client, c.first);
    if (c.length > 0) {
      char sizeLine[16];
      std::snprintf(sizeLine, sizeof sizeLine, "%X\r\n", c.length);
      want += sizeLine + data.substr(0, c.length) + "\r\n";
      trace += Entry(true, p.client, sizeLine) + Entry(true, p.client, data.substr(0, c.length)) +
               Entry(true, p.client, "\r\n");
    }
    EXPECT_EQ(wire, want) << c.first.size() << " + " << c.length;
    EXPECT_EQ(TraceLog(), trace) << c.first.size() << " + " << c.length;
  }
  // A failed joined send: nothing traced, the code of the send, no trailer line.
  Pair p = MakePair();
  std::filesystem::remove(settings.LogPathTrace);
  std::filesystem::remove(settings.LogPathErrors);
  {
    ScopedSysFault<&Table::send> fault(1, EPIPE);
    EXPECT_FALSE(io.SendThenChunk(p.client, block, data.data(), 5));
  }
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(TraceLog(), "");
  EXPECT_EQ(testsupport::ReadFile(settings.LogPathErrors), "");
}

TEST_F(SocketIoTest, PeerResetGivesTheWinsockCode) {
  Pair p = MakePair();
  wsatest::Reset(p.client);
  char buffer[16];
  EXPECT_EQ(io.Recv(p.server, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(io.SendAll(p.server, "x", 1, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(TraceLog(), "");
}

TEST_F(SocketIoTest, RecvBlockedInOneThreadReturnsWhenAnotherClosesTheSocket) {
  Pair p = MakePair();
  std::atomic<int> started{0};
  int result = 0;
  int code = 0;
  std::thread blocked([&] {
    char buffer[16];
    ++started;
    result = io.Recv(p.server, buffer, sizeof buffer, 0);
    code = WSAGetLastError();
  });
  wsatest::AwaitCount(started, 1);
  // Gives the thread time to block; the outcome is the same if the close comes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(closesocket(p.server), 0);
  blocked.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(code, WSAENOTSOCK);
}

TEST_F(SocketIoTest, PeekSeesAtMost1024WaitingBytesAndZeroAfterTheClose) {
  Pair p = MakePair();
  const std::string data = Pattern(2000);
  ASSERT_EQ(send(p.client, data.data(), 2000, 0), 2000);
  u_long waiting = 0;
  while (waiting < 2000) ASSERT_EQ(ioctlsocket(p.server, FIONREAD, &waiting), 0);
  EXPECT_EQ(io.PeekSocket(p.server), 1024);
  EXPECT_EQ(ReceiveAll(p.server, 2000), data);
  closesocket(p.client);
  EXPECT_EQ(io.WaitReadable(p.server, 5000), 1);
  EXPECT_EQ(io.PeekSocket(p.server), 0);
  closesocket(p.server);
  EXPECT_EQ(io.PeekSocket(p.server), -1);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(SocketIoTest, WaitsCountTheSetsTheSocketIsReadyIn) {
  Pair p = MakePair();
  bool exceptional = true;
  EXPECT_EQ(io.WaitReadable(p.server, 0), 0);
  EXPECT_EQ(io.WaitReadableOrError(p.server, 0, &exceptional), 0);
  EXPECT_FALSE(exceptional);

  // Urgent data alone: exceptional, not readable.
  ASSERT_EQ(send(p.client, "!", 1, MSG_OOB), 1);
  EXPECT_EQ(io.WaitReadableOrError(p.server, 5000, &exceptional), 1);
  EXPECT_TRUE(exceptional);
  EXPECT_EQ(io.WaitReadable(p.server, 0), 0);

  ASSERT_EQ(send(p.client, "n", 1, 0), 1);
  EXPECT_EQ(io.WaitReadable(p.server, 5000), 1);
  EXPECT_EQ(io.WaitReadableOrError(p.server, 0, &exceptional), 2);
  EXPECT_TRUE(exceptional);

  Pair q = MakePair();
  ASSERT_EQ(send(q.client, "n", 1, 0), 1);
  EXPECT_EQ(io.WaitReadable(q.server, 5000), 1);
  EXPECT_EQ(io.WaitReadableOrError(q.server, 0, &exceptional), 1);
  EXPECT_FALSE(exceptional);

  closesocket(q.server);
  EXPECT_EQ(io.WaitReadable(q.server, 0), -1);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(io.WaitReadableOrError(q.server, 0), -1);
}

TEST_F(SocketIoTest, PlainCallsPassThroughUntraced) {
  u_short port = 0;
  SOCKET listener = wsatest::Listen(&port);
  SOCKET s = io.OpenSocket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in addr = wsatest::Loopback(port);
  ASSERT_EQ(io.ConnectSocket(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SOCKET server = accept(listener, nullptr, nullptr);
  EXPECT_EQ(io.SendBytes(s, "abc", 3, 0), 3);
  char buffer[8];
  EXPECT_EQ(io.WaitReadable(server, 5000), 1);
  EXPECT_EQ(io.RecvBytes(server, buffer, sizeof buffer, 0), 3);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(server, &set);
  timeval none = {0, 0};
  EXPECT_EQ(io.SelectSockets(0, &set, nullptr, nullptr, &none), 0);
  EXPECT_EQ(TraceLog(), "");
}

}  // namespace
