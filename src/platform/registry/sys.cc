// The libc defaults of the registry's system-call table and the errno translation.
#include "platform/registry/sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace registry {
namespace {

SysCalls Defaults() {
  SysCalls s;
  // Lambdas, not the libc names themselves: open is variadic and some are macros or have
  // attributes that do not convert to a plain pointer.
  s.open = [](const char* p, int f, mode_t m) { return ::open(p, f, m); };
  s.close = [](int fd) { return ::close(fd); };
  s.read = [](int fd, void* b, size_t n) { return ::read(fd, b, n); };
  s.write = [](int fd, const void* b, size_t n) { return ::write(fd, b, n); };
  s.fsync = [](int fd) { return ::fsync(fd); };
  s.fchmod = [](int fd, mode_t m) { return ::fchmod(fd, m); };
  s.rename = [](const char* a, const char* b) { return std::rename(a, b); };
  s.unlink = [](const char* p) { return ::unlink(p); };
  s.mkdir = [](const char* p, mode_t m) { return ::mkdir(p, m); };
  s.flock = [](int fd, int op) { return ::flock(fd, op); };
  s.fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); };
  s.stat = [](const char* p, struct stat* st) { return ::stat(p, st); };
  s.faccessat = [](int d, const char* p, int m, int f) { return ::faccessat(d, p, m, f); };
  s.geteuid = []() { return ::geteuid(); };
  s.getpwuid_r = [](uid_t u, struct passwd* pw, char* b, size_t n, struct passwd** r) {
    return ::getpwuid_r(u, pw, b, n, r);
  };
  return s;
}

SysCalls g_calls = Defaults();

}  // namespace

SysCalls& Sys() { return g_calls; }

void RestoreSysCallsForTest() { g_calls = Defaults(); }

LONG ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    // A read-only file system is how a store on a read-only medium looks: not writable, the
    // same as a folder we lack permission for.
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return kErrorRegistryIoFailed;
  }
}

}  // namespace registry
