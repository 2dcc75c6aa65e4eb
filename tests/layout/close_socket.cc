// Compiled, never linked, by the layout tests: a SOCKET is a number of the socket layer, not a
// descriptor, so close() on one must not compile (it would close an unrelated descriptor).
// With CLOSE_A_SOCKET the file must fail for that reason alone; without it, it compiles.
#include <unistd.h>

#include <thread>  // libstdc++'s <thread> declares close() as well

#include "platform/winsock/winsock.h"

int CloseSocket(SOCKET s) {
#ifdef CLOSE_A_SOCKET
  return close(s);
#else
  return closesocket(s);
#endif
}

// A descriptor still closes with close().
int CloseDescriptor(int fd) { return close(fd); }
