// The Linux calls of the registry layer, behind one table of named pointers that default to libc.
// Nothing in this library calls the system except through Sys(), so a test can replace one entry
// (fail the Nth write, make rename refuse, pretend the folder is read-only) and put it back.
// ErrorFromErrno is the one place where an errno becomes a Win32 code.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/win32/win_types.h"

namespace registry {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);  // @see man 2 open
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*faccessat)(int dirfd, const char* path, int mode, int flags);  // with AT_EACCESS
  uid_t (*geteuid)();
  int (*getpwuid_r)(uid_t uid, struct passwd* pwd, char* buf, size_t size, struct passwd** result);
};

// The table in use. Tests may overwrite entries; RestoreSysCallsForTest puts libc back.
SysCalls& Sys();
void RestoreSysCallsForTest();

// The registry's answer to a failed call: EACCES, EPERM and EROFS are "access denied", ENOENT and
// ENOTDIR "not found", ENOSPC and EDQUOT "disk full"; everything else is an I/O failure.
LONG ErrorFromErrno(int err);

// ERROR_REGISTRY_IO_FAILED: the store could not be read or written for another reason (EIO...).
inline constexpr LONG kErrorRegistryIoFailed = 1016;

}  // namespace registry
