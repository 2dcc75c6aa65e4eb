// The one table through which this library calls Linux (system calls and the calls that reach
// the system's databases; pure library code such as iconv and localtime_r is called directly).
// Every entry is a named pointer that defaults to the libc call of the same name; a test swaps one
// entry (ScopedSysCall) or makes its Nth call fail with a chosen errno (ScopedSysFault) to reach
// the error paths where data must not be lost. Swap entries only while no other thread uses the
// library.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

#include "platform/win32/sys_fault.h"

namespace win32::sys {

struct Table {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*statx)(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st);
  int (*ftruncate)(int fd, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fsync)(int fd);
  int (*dupfd_cloexec)(int fd, int lowest);  // fcntl(fd, F_DUPFD_CLOEXEC, lowest)
  // Clears O_NONBLOCK, keeping O_APPEND when `append` (the only status flags set; F_SETFL).
  int (*set_blocking)(int fd, bool append);
  int (*flock)(int fd, int operation);
  int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                   unsigned int flags);
  int (*rename)(const char* oldpath, const char* newpath);
  int (*link)(const char* oldpath, const char* newpath);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*fstatat)(int dirfd, const char* path, struct stat* st, int flags);
  int (*nftw)(const char* path, int (*visit)(const char*, const struct stat*, int, struct FTW*),
              int descriptors, int flags);
  char* (*realpath)(const char* path, char* resolved);
  int (*access)(const char* path, int mode);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*getfd)(int fd);  // fcntl(fd, F_GETFD)
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void* addr, size_t length);
  void* (*mremap)(void* old, size_t oldSize, size_t newSize, int flags);
  sem_t* (*sem_open)(const char* name, int oflag, mode_t mode, unsigned int value);
  int (*sem_close)(sem_t* sem);
  int (*sem_unlink)(const char* name);
  int (*sem_post)(sem_t* sem);
  int (*sem_trywait)(sem_t* sem);
  int (*sem_wait)(sem_t* sem);
  int (*sem_clockwait)(sem_t* sem, clockid_t clock, const struct timespec* deadline);
  int (*sem_getvalue)(sem_t* sem, int* value);
  int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                        void* arg);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
  int (*waitid)(idtype_t type, id_t id, siginfo_t* info, int options);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int number);
  pid_t (*getpgid)(pid_t pid);
  pid_t (*getpgrp)();
  int (*pidfd_open)(pid_t pid);                     // the system call, without flags
  int (*pidfd_send_signal)(int pidfd, int number);  // the system call, without info or flags
  int (*set_child_subreaper)();                     // prctl(PR_SET_CHILD_SUBREAPER, 1)
  sighandler_t (*signal)(int number, sighandler_t handler);
  int (*pthread_sigmask)(int how, const sigset_t* set, sigset_t* old);
  int (*raise)(int number);
  int (*sigwait)(const sigset_t* set, int* number);
  void* (*dlopen)(const char* path, int flags);
  void* (*dlsym)(void* library, const char* name);
  int (*dladdr1)(const void* address, Dl_info* info, void** extra, int flags);
  int (*dlinfo)(void* library, int request, void* info);
  int (*dlclose)(void* library);
  char* (*dlerror)();
  int (*gethostname)(char* name, size_t size);
  int (*getpwuid_r)(uid_t uid, struct passwd* pwd, char* buf, size_t size, struct passwd** result);
  int (*getpwnam_r)(const char* name, struct passwd* pwd, char* buf, size_t size,
                    struct passwd** result);
  int (*getgrouplist)(const char* user, gid_t group, gid_t* groups, int* count);
  ssize_t (*getrandom)(void* buffer, size_t size, unsigned int flags);
  uid_t (*geteuid)();
  char* (*getcwd)(char* buf, size_t size);
  int (*chdir)(const char* path);
  ssize_t (*readlink)(const char* path, char* buf, size_t size);
  pid_t (*getpid)();
  int (*clock_gettime)(clockid_t clock, struct timespec* ts);
  int (*nanosleep)(const struct timespec* request, struct timespec* remaining);
  int (*sched_yield)();
  // Unix datagram sockets (the mailslots).
  int (*socket)(int domain, int type, int protocol);
  // The address a `const sockaddr*`, its length a socklen_t: <sys/socket.h> stays out of this
  // header, which files that use the WinSock layer include as well.
  int (*bind)(int fd, const void* address, unsigned int length);
  int (*connect)(int fd, const void* address, unsigned int length);
  ssize_t (*send)(int fd, const void* buf, size_t count, int flags);
  ssize_t (*recv)(int fd, void* buf, size_t count, int flags);
};

// The live table; every Linux call of the library reads its entry from here.
extern Table calls;
// The libc defaults.
extern const Table kLibc;
// mmap's failure value (MAP_FAILED), for faults of mmap and mremap.
inline void* const kMapFailed = reinterpret_cast<void*>(-1);

// open() with O_CLOEXEC added, EINTR retried, and a result never in 0-2: a descriptor that took
// the place of a closed stdout would receive every stray write of the process.
int RobustOpen(const char* path, int flags, mode_t mode);
// close() that keeps errno.
void RobustClose(int fd);

// Replaces one entry for the life of the object (sys_fault.h).
template <auto Member>
using ScopedSysCall = BasicScopedSysCall<calls, Member>;
// Makes the nth call of one entry fail with an errno (sys_fault.h).
template <auto Member>
using ScopedSysFault = BasicScopedSysFault<calls, Member>;

}  // namespace win32::sys
