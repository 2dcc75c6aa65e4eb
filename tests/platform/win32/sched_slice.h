// The calling thread's time slice as the kernel reports it (0 where it knows none of its own).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

inline std::uint64_t SchedSlice() {
  struct {
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
    std::uint32_t utilMin, utilMax;
  } attr = {};
  attr.size = sizeof attr;
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return 0;
  return attr.runtime;
}

}  // namespace testsupport
