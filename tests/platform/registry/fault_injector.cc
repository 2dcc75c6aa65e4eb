// The fault injector over registry::Sys(): one wrapper per table entry, generated from the
// entry's own type, that counts the call and fails it when its number comes.
#include "fault_injector.h"

#include <algorithm>

#include "platform/registry/sys.h"

namespace registrytest {
namespace {

// Swaps entries of the registry's call table for counting wrappers and puts the saved table back
// on destruction. A wrapper asks ShouldFail first, then either fails with the chosen errno or
// forwards to the table kept in g_real. The state is file-wide and unlocked, and both classes save
// into g_real, so only one object of either class may be alive at a time.
registry::SysCalls g_real;
int g_count = 0;
int g_failAt = 0;
bool g_persistent = false;
int g_errno = EIO;
bool g_fired = false;

bool ShouldFail() {
  ++g_count;
  // With g_failAt 3, kOnce fails call 3 alone, while kFromThenOn fails 3, 4, 5 and so on; the
  // count runs across all wrapped entries together.
  if (g_count == g_failAt || (g_persistent && g_count > g_failAt)) {
    g_fired = true;
    errno = g_errno;
    return true;
  }
  return false;
}

template <auto Field>
struct Wrap;

template <typename R, typename... A, R (*registry::SysCalls::*Field)(A...)>
struct Wrap<Field> {
  static R Call(A... args) {
    // The wrapped calls report failure as -1, with errno already set by ShouldFail.
    if (ShouldFail()) return static_cast<R>(-1);
    return (g_real.*Field)(args...);
  }
};

}  // namespace

FaultInjector::FaultInjector(int failAt, Mode mode, int err) {
  g_real = registry::Sys();
  g_count = 0;
  g_failAt = failAt;
  g_persistent = mode == Mode::kFromThenOn;
  g_errno = err;
  g_fired = false;
  registry::SysCalls& s = registry::Sys();
  using registry::SysCalls;
  s.open = &Wrap<&SysCalls::open>::Call;
  s.read = &Wrap<&SysCalls::read>::Call;
  s.write = &Wrap<&SysCalls::write>::Call;
  s.fsync = &Wrap<&SysCalls::fsync>::Call;
  s.fchmod = &Wrap<&SysCalls::fchmod>::Call;
  s.rename = &Wrap<&SysCalls::rename>::Call;
  s.unlink = &Wrap<&SysCalls::unlink>::Call;
  s.mkdir = &Wrap<&SysCalls::mkdir>::Call;
  s.flock = &Wrap<&SysCalls::flock>::Call;
  s.fstat = &Wrap<&SysCalls::fstat>::Call;
  s.stat = &Wrap<&SysCalls::stat>::Call;
  s.faccessat = &Wrap<&SysCalls::faccessat>::Call;
}

FaultInjector::~FaultInjector() { registry::Sys() = g_real; }

bool FaultInjector::fired() const { return g_fired; }

ShortWrites::ShortWrites() {
  g_real = registry::Sys();
  registry::Sys().write = [](int fd, const void* buf, size_t n) {
    return g_real.write(fd, buf, std::min<size_t>(n, 7));
  };
}

ShortWrites::~ShortWrites() { registry::Sys() = g_real; }

}  // namespace registrytest
