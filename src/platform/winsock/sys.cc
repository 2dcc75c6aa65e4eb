// The libc defaults of the socket layer's system-call table.
#include "platform/winsock/sys.h"

#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace winsock::sys {

// Fills the table the socket layer calls Linux through, as a compile-time constant from which both
// the fixed defaults and the live table are copied. Entries whose libc signature already fits take
// the function's address. Those that differ, mostly because the header uses void* for addresses,
// are lambdas that capture nothing and so convert to plain function pointers. Each wrapper returns
// libc's own result, leaving errno for the caller to read.
constexpr Table kLibcTable = {
    .socket = ::socket,
    .bind = [](int fd, const void* addr, unsigned len) {
      return ::bind(fd, static_cast<const struct sockaddr*>(addr), len);
    },
    .listen = ::listen,
    .accept4 = [](int fd, void* addr, unsigned* len, int flags) {
      return ::accept4(fd, static_cast<struct sockaddr*>(addr), len, flags);
    },
    .connect = [](int fd, const void* addr, unsigned len) {
      return ::connect(fd, static_cast<const struct sockaddr*>(addr), len);
    },
    .recv = ::recv,
    .send = ::send,
    .sendfile = ::sendfile,
    .shutdown = ::shutdown,
    .close = ::close,
    .poll = ::poll,
    .setsockopt = ::setsockopt,
    .getsockopt = ::getsockopt,
    .getsockname = [](int fd, void* addr, unsigned* len) {
      return ::getsockname(fd, static_cast<struct sockaddr*>(addr), len);
    },
    .getpeername = [](int fd, void* addr, unsigned* len) {
      return ::getpeername(fd, static_cast<struct sockaddr*>(addr), len);
    },
    .set_nonblocking = [](int fd, bool on) {
      int flags = ::fcntl(fd, F_GETFL);
      // Without this return, the -1 would go on to F_SETFL as a flag word with every bit set.
      if (flags < 0) return -1;
      // F_SETFL replaces the whole set of status flags, so the ones just read are passed back with
      // only O_NONBLOCK changed.
      return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    },
    .bytes_readable = [](int fd, int* count) { return ::ioctl(fd, FIONREAD, count); },
    .bytes_unsent = [](int fd, int* count) { return ::ioctl(fd, SIOCOUTQ, count); },
    .getaddrinfo = ::getaddrinfo,
    .freeaddrinfo = ::freeaddrinfo,
    .getnameinfo = [](const void* addr, unsigned len, char* host, unsigned hostLen, char* serv,
                      unsigned servLen, int flags) {
      return ::getnameinfo(static_cast<const struct sockaddr*>(addr), len, host, hostLen, serv,
                           servLen, flags);
    },
    .host_name = ::gethostname,
    .ignore_sigpipe = [] {
      struct sigaction action = {};
      action.sa_handler = SIG_IGN;
      sigemptyset(&action.sa_mask);
      return ::sigaction(SIGPIPE, &action, nullptr);
    },
};

const Table kLibc = kLibcTable;
// A separate, writable copy: swapping an entry here leaves kLibc as it was.
Table calls = kLibcTable;

}  // namespace winsock::sys
