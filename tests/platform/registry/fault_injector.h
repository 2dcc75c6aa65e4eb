// Fails the Nth call that the registry makes through its sys table (open, read, write, fsync,
// rename, flock, stat, ...: every call but close, geteuid and getpwuid_r), once or from then on,
// with a chosen errno. Installed for the life of the object; the libc table is restored after.
#pragma once

#include <cerrno>

namespace registrytest {

class FaultInjector {
 public:
  enum class Mode { kOnce, kFromThenOn };
  FaultInjector(int failAt, Mode mode, int err = EIO);
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  bool fired() const;
};

// Makes every write() write at most a few bytes (a slow pipe or a signal would), for its life.
class ShortWrites {
 public:
  ShortWrites();
  ~ShortWrites();
};

}  // namespace registrytest
