// Fault injection for a table of system calls (win32/sys.h and the tables of the other platform
// layers): swap one entry for a scope, or make its Nth call fail with a chosen errno, once or
// from then on. `Calls` is the live table object, `Member` a pointer to one of its entries.
#pragma once

#include <atomic>
#include <cerrno>
#include <type_traits>

namespace win32::sys {

// Replaces one entry for the life of the object.
template <auto& Calls, auto Member>
class BasicScopedSysCall {
 public:
  using Fn = std::remove_reference_t<decltype(Calls.*Member)>;
  explicit BasicScopedSysCall(Fn fn) : saved_(Calls.*Member) { Calls.*Member = fn; }
  ~BasicScopedSysCall() { Calls.*Member = saved_; }
  BasicScopedSysCall(const BasicScopedSysCall&) = delete;
  BasicScopedSysCall& operator=(const BasicScopedSysCall&) = delete;

 private:
  Fn saved_;
};

namespace detail {
template <auto& Calls, auto Member, typename Fn>
struct Fault;
template <auto& Calls, auto Member, typename R, typename... A>
struct Fault<Calls, Member, R (*)(A...)> {
  static inline R (*real)(A...) = nullptr;
  static inline std::atomic<int> count{0};
  static inline int nth = 0;
  static inline int error = 0;
  static inline bool persistent = false;
  static inline R failure{};
  static R Call(A... args) {
    int n = ++count;
    if (n == nth || (persistent && n > nth)) {
      errno = error;
      return failure;
    }
    return real(args...);
  }
};
}  // namespace detail

// Makes the nth call (counting from 1) of one entry fail with `error`: only that call, or with
// `persistent` that call and every later one. Integer results fail with -1, pointers with the
// value given (MAP_FAILED for mmap, SEM_FAILED for sem_open), null by default.
template <auto& Calls, auto Member>
class BasicScopedSysFault {
 public:
  using Fn = std::remove_reference_t<decltype(Calls.*Member)>;
  using State = detail::Fault<Calls, Member, Fn>;

  BasicScopedSysFault(int nth, int error, bool persistent = false) : saved_(Calls.*Member) {
    Install(nth, error, persistent);
    if constexpr (std::is_pointer_v<decltype(State::failure)>) {
      State::failure = nullptr;
    } else {
      State::failure = static_cast<decltype(State::failure)>(-1);
    }
  }
  template <typename P>
  BasicScopedSysFault(int nth, int error, bool persistent, P failure) : saved_(Calls.*Member) {
    Install(nth, error, persistent);
    State::failure = reinterpret_cast<decltype(State::failure)>(failure);
  }
  ~BasicScopedSysFault() { Calls.*Member = saved_; }
  BasicScopedSysFault(const BasicScopedSysFault&) = delete;
  BasicScopedSysFault& operator=(const BasicScopedSysFault&) = delete;

  // Calls of the entry seen so far, failed ones included.
  int count() const { return State::count.load(); }

 private:
  void Install(int nth, int error, bool persistent) {
    State::real = saved_;
    State::count = 0;
    State::nth = nth;
    State::error = error;
    State::persistent = persistent;
    Calls.*Member = &State::Call;
  }
  Fn saved_;
};

}  // namespace win32::sys
