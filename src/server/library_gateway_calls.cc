// The program's calls that the proxy library's gateways and SOCKS server use after its load:
// sockets, listeners, threads, address rules and the log writer.
#include "server/library_gateway_calls.h"

#include <memory>
#include <string>

#include "platform/win32/thread.h"
#include "platform/winsock/winsock.h"
#include "server/access_control.h"
#include "server/library_socket_calls.h"
#include "server/log_file.h"
#include "server/log_time.h"
#include "server/server_runtime.h"
#include "shell/auth_rows.h"

namespace server {
namespace {

// Supplies the functions a loaded gateway library calls back into: opening, accepting and timing
// sockets, starting threads, checking addresses and passwords, and appending to logs.
// LibraryGatewayCalls gathers them in one table, which the loader hands over by pointer before
// gateways start. The socket functions report failure the WinSock way, and threads started here
// are counted in Runtime().threads from before their creation until their routine returns.
SOCKET ListenOn(std::uint32_t address, std::uint16_t port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  // Address and port go in unchanged, so the caller passes both in network byte order.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = port;
  where.sin_addr.s_addr = address;
  if (bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(s, SOMAXCONN) != 0) {
    // closesocket may replace the thread's last error, so the bind or listen error is saved and
    // put back for the caller.
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET AcceptOn(SOCKET listener, wsa::sockaddr_in* peer) {
  int length = sizeof *peer;
  const SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(peer), &length);
  if (s != INVALID_SOCKET) {
    // Turns off the joining of small writes, so short protocol replies leave at once.
    const int noDelay = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  }
  return s;
}

int LocalAddress(SOCKET s, wsa::sockaddr_in* address) {
  int length = sizeof *address;
  return getsockname(s, reinterpret_cast<sockaddr*>(address), &length);
}

int SendTimeout(SOCKET s, int timeoutMs) {
  const DWORD wait = static_cast<DWORD>(timeoutMs);
  return setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
}

struct LibraryThread {
  DWORD (*routine)(void*);
  void* parameter;
};

// A library thread counts as a thread inside the server, so that a stop keeps the library
// loaded until it has left.
DWORD RunLibraryThread(void* argument) {
  // Takes over the record StartThread allocated, which is freed when this function returns.
  std::unique_ptr<LibraryThread> thread(static_cast<LibraryThread*>(argument));
  const DWORD result = thread->routine(thread->parameter);
  Runtime().threads.Leave();
  return result;
}

HANDLE StartThread(DWORD (*routine)(void*), void* parameter) {
  auto* thread = new LibraryThread{routine, parameter};
  // Counted before the thread exists: counting inside the thread would let a stop see no thread
  // while one is about to run. A failed creation takes the count back.
  Runtime().threads.Enter();
  HANDLE handle = CreateThread(nullptr, 0, RunLibraryThread, thread, 0, nullptr);
  if (handle == nullptr) {
    Runtime().threads.Leave();
    delete thread;
  }
  return handle;
}

bool Admitted(const char* allowed, const char* denied, const char* path, const char* address) {
  // A string_view must not be built from null, so a missing list counts as an empty one.
  auto text = [](const char* t) { return std::string_view(t != nullptr ? t : ""); };
  return AddressAdmitted(text(allowed), text(denied), text(path), text(address));
}

void AppendLog(const char* path, const char* text, int length, bool stamped) {
  if (path == nullptr || text == nullptr || length < 0) return;
  const std::string_view entry(text, static_cast<std::size_t>(length));
  if (stamped) {
    AppendLogEntry(path, {LogStamp(), entry});
  } else {
    AppendLogEntry(path, {entry});
  }
}

bool PasswordMatches(const char* typed, const char* hash) {
  return typed != nullptr && hash != nullptr && shell::CheckPassword(typed, hash);
}

}  // namespace

const torlan::GatewayCalls& LibraryGatewayCalls() {
  // The order of the entries must match the fields of GatewayCalls. Being static, the table keeps
  // its address after the call, so the pointer given to the library stays valid.
  static const torlan::GatewayCalls calls{LibrarySocketCalls(), ListenOn, AcceptOn, LocalAddress,
                                          SendTimeout, StartThread, Admitted, AppendLog,
                                          PasswordMatches};
  return calls;
}

}  // namespace server
