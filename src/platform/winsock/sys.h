// The one table through which the socket layer calls Linux. Every entry is a named pointer that
// defaults to the libc call of the same name (or a two-line wrapper named after what it does); a
// test swaps one entry (ScopedSysCall) or makes its Nth call fail with a chosen errno
// (ScopedSysFault). Swap entries only while no other thread is inside the layer.
//
// The signatures take void* for socket addresses and unsigned for socklen_t, so that this header
// can sit beside winsock.h in a test: glibc's <sys/socket.h> and <netdb.h> clash with it.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/win32/sys_fault.h"

struct addrinfo;

namespace winsock::sys {

struct Table {
  int (*socket)(int domain, int type, int protocol);
  int (*bind)(int fd, const void* addr, unsigned len);
  int (*listen)(int fd, int backlog);
  int (*accept4)(int fd, void* addr, unsigned* len, int flags);
  int (*connect)(int fd, const void* addr, unsigned len);
  ssize_t (*recv)(int fd, void* buf, size_t len, int flags);
  ssize_t (*send)(int fd, const void* buf, size_t len, int flags);
  ssize_t (*sendfile)(int fd, int fileFd, off_t* offset, size_t count);
  int (*shutdown)(int fd, int how);
  int (*close)(int fd);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  int (*setsockopt)(int fd, int level, int name, const void* value, unsigned len);
  int (*getsockopt)(int fd, int level, int name, void* value, unsigned* len);
  int (*getsockname)(int fd, void* addr, unsigned* len);
  int (*getpeername)(int fd, void* addr, unsigned* len);
  int (*set_nonblocking)(int fd, bool on);  // fcntl F_GETFL / F_SETFL with O_NONBLOCK
  int (*bytes_readable)(int fd, int* count);  // ioctl FIONREAD
  int (*bytes_unsent)(int fd, int* count);    // ioctl SIOCOUTQ: unsent or not yet acknowledged
  int (*getaddrinfo)(const char* node, const char* service, const struct addrinfo* hints,
                     struct addrinfo** result);
  void (*freeaddrinfo)(struct addrinfo* list);
  int (*getnameinfo)(const void* addr, unsigned len, char* host, unsigned hostLen, char* serv,
                     unsigned servLen, int flags);
  // gethostname; winsock.h makes that name a macro, so the entry has another.
  int (*host_name)(char* name, size_t size);
  int (*ignore_sigpipe)();  // sigaction(SIGPIPE, SIG_IGN)
};

// The live table; every Linux call of the layer reads its entry from here.
extern Table calls;
// The libc defaults.
extern const Table kLibc;

// Replaces one entry for the life of the object (win32/sys_fault.h).
template <auto Member>
using ScopedSysCall = win32::sys::BasicScopedSysCall<calls, Member>;
// Makes the nth call of one entry fail with -1 and an errno, once or from then on
// (win32/sys_fault.h).
template <auto Member>
using ScopedSysFault = win32::sys::BasicScopedSysFault<calls, Member>;

}  // namespace winsock::sys
