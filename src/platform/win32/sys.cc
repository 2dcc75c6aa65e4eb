// The libc defaults of the system-call table, and the robust open every file of this library
// uses.
#include "platform/win32/sys.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace win32::sys {

// Fills the table through which the library reaches Linux, and opens and closes descriptors on top
// of it. One constant set of entries is copied twice: as the fixed defaults and as the live table,
// whose entries can be swapped. The open and close helpers read the live copy at every call, so a
// swapped entry takes effect in them at once, retries included. Captureless lambdas convert to
// plain function pointers and give variadic calls such as open and fcntl a fixed signature.
constexpr Table kLibcTable = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fstat = [](int fd, struct stat* st) { return ::fstat(fd, st); },
    .stat = [](const char* path, struct stat* st) { return ::stat(path, st); },
    .lstat = [](const char* path, struct stat* st) { return ::lstat(path, st); },
    .statx = [](int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
      return ::statx(dirfd, path, flags, mask, st);
    },
    .ftruncate = ::ftruncate,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .futimens = ::futimens,
    .fsync = ::fsync,
    .dupfd_cloexec = [](int fd, int lowest) { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); },
    .set_blocking = [](int fd, bool append) { return ::fcntl(fd, F_SETFL, append ? O_APPEND : 0); },
    .flock = ::flock,
    .renameat2 = [](int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                    unsigned int flags) {
      return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
    },
    .rename = ::rename,
    .link = ::link,
    .unlink = ::unlink,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .fstatat = [](int dirfd, const char* path, struct stat* st, int flags) {
      return ::fstatat(dirfd, path, st, flags);
    },
    .nftw = ::nftw,
    .realpath = ::realpath,
    .access = ::access,
    .lseek = ::lseek,
    .getfd = [](int fd) { return ::fcntl(fd, F_GETFD); },
    .mmap = ::mmap,
    .munmap = ::munmap,
    .mremap = [](void* old, size_t oldSize, size_t newSize,
                 int flags) { return ::mremap(old, oldSize, newSize, flags); },
    .sem_open = [](const char* name, int oflag, mode_t mode,
                   unsigned int value) { return ::sem_open(name, oflag, mode, value); },
    .sem_close = ::sem_close,
    .sem_unlink = ::sem_unlink,
    .sem_post = ::sem_post,
    .sem_trywait = ::sem_trywait,
    .sem_wait = ::sem_wait,
    .sem_clockwait = ::sem_clockwait,
    .sem_getvalue = ::sem_getvalue,
    .pthread_create = ::pthread_create,
    .poll = ::poll,
    .waitid = ::waitid,
    .waitpid = ::waitpid,
    .kill = ::kill,
    .getpgid = ::getpgid,
    .getpgrp = ::getpgrp,
    .pidfd_open =
        [](pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); },
    .pidfd_send_signal =
        [](int pidfd, int number) {
          // With null info the kernel fills in the signal's details as kill() would. A failure's
          // -1 survives the cast from long to int.
          return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
        },
    .set_child_subreaper = [] { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); },
    .signal = ::signal,
    .pthread_sigmask = ::pthread_sigmask,
    .raise = ::raise,
    .sigwait = ::sigwait,
    .dlopen = ::dlopen,
    .dlsym = ::dlsym,
    .dladdr1 = ::dladdr1,
    .dlinfo = ::dlinfo,
    .dlclose = ::dlclose,
    .dlerror = ::dlerror,
    .gethostname = ::gethostname,
    .getpwuid_r = ::getpwuid_r,
    .getpwnam_r = ::getpwnam_r,
    .getgrouplist = ::getgrouplist,
    .getrandom = ::getrandom,
    .geteuid = ::geteuid,
    .getcwd = ::getcwd,
    .chdir = ::chdir,
    .readlink = ::readlink,
    .getpid = ::getpid,
    .clock_gettime = ::clock_gettime,
    .nanosleep = ::nanosleep,
    .sched_yield = ::sched_yield,
    .socket = ::socket,
    .bind = [](int fd, const void* address, unsigned int length) {
      return ::bind(fd, static_cast<const sockaddr*>(address), length);
    },
    .connect = [](int fd, const void* address, unsigned int length) {
      return ::connect(fd, static_cast<const sockaddr*>(address), length);
    },
    .send = ::send,
    .recv = ::recv,
};

const Table kLibc = kLibcTable;
// Constant initialization puts the entries in place before any dynamic initializer runs, so the
// constructor of a static object in another source file can already call through them.
constinit Table calls = kLibcTable;

int RobustOpen(const char* path, int flags, mode_t mode) {
  // Only EINTR repeats the open; any other failure ends the loop and is returned as -1 with errno
  // as the call left it.
  int fd;
  do {
    fd = calls.open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // open gives the lowest free number, so this happens when a standard stream is closed. If 1 is
  // free, the file arrives as 1, is duplicated to the first free number from 3 up, and 1 is closed
  // again.
  if (fd >= 0 && fd <= 2) {
    // The duplicate shares file offset and status flags with the first descriptor, but
    // close-on-exec belongs to each descriptor and must be set anew.
    int moved = calls.dupfd_cloexec(fd, 3);
    // If the duplication failed, for instance with EMFILE, the caller gets -1 and this errno,
    // which the close could otherwise overwrite.
    int saved = errno;
    calls.close(fd);
    errno = saved;
    fd = moved;
  }
  return fd;
}

// Closes once, even after EINTR: Linux has freed the number by then, and a second close could hit
// a descriptor another thread just opened.
void RobustClose(int fd) {
  int saved = errno;
  calls.close(fd);
  errno = saved;
}

}  // namespace win32::sys
