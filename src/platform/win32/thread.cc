// CreateThread over pthreads on stacks of our own (thread_stacks.h), with an "ended" latch per
// thread that waits use.
#include "platform/win32/thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/kernel_object.h"
#include "platform/win32/sys.h"
#include "platform/win32/thread_stacks.h"
#include "platform/win32/win32_errors.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace win32 {
namespace {

struct ParkedThread;

class ThreadObject : public KernelObject {
 public:
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex);
    auto ended = [this] { return state == kEnded; };
    if (milliseconds == INFINITE) {
      changed.wait(lock, ended);
    } else if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended)) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }

  enum State { kRunning, kEnded };

  std::mutex mutex;
  std::condition_variable changed;
  State state = kRunning;
  DWORD id = 0;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  bool cancelRequested = false;
  DWORD cancelExitCode = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  void* parameter = nullptr;
  ThreadStack stack;
  // A parked thread that was handed this object while it is suspended, and is woken only by
  // the ResumeThread (or TerminateThread) that lets it run. Guarded by the parked list's mutex.
  ParkedThread* deferredWake = nullptr;
};

thread_local ThreadObject* currentThread = nullptr;
// The stack this thread runs on when CreateThread made it (also while it runs later functions).
thread_local ThreadStack runningStack;

// Thread ids are numbers of ours, as Win32 hands them out (multiples of 4, never 0), so that
// CreateThread knows the new thread's id before the thread runs. A thread that CreateThread did
// not make takes the next number the first time it asks.
std::atomic<DWORD> lastThreadId{0};
DWORD NextThreadId() { return lastThreadId.fetch_add(4, std::memory_order_relaxed) + 4; }
thread_local DWORD currentThreadId = 0;

// Owns one reference for the new thread until it ends.
struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
};

// Threads whose function has returned, waiting for the next CreateThread: starting a pthread and
// ending one cost more than the function of a short connection does. A thread waits at most
// kParkedFor and is then ended; at most kParkedMax wait at once.
constexpr std::size_t kParkedMax = 256;
constexpr auto kParkedFor = std::chrono::seconds(10);

// A parked thread's entry, on its own stack. Whoever takes it off the list sets `next` under the
// list's mutex (or leaves it null: the thread is to end now) and posts after leaving the mutex,
// so that the woken thread does not at once wait for the mutex its waker still holds; the parked
// thread never leaves before it has taken that post, unless a deferred wake was called off. The
// post is a POSIX semaphore's, which may go as soon as a wait on it returns, and whose waits
// neither spin nor yield.
struct ParkedThread {
  ParkedThread() { sem_init(&posted, 0, 0); }
  ~ParkedThread() { sem_destroy(&posted); }

  // False when `timeout` passed first.
  bool AwaitPost(std::chrono::seconds timeout) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeout.count());
    int rc;
    while ((rc = sem_clockwait(&posted, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    if (rc == 0) SeePost();
    return rc == 0;
  }
  void AwaitPost() {
    while (sem_wait(&posted) != 0 && errno == EINTR) {
    }
    SeePost();
  }
  void Post() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&posted);
#endif
    sem_post(&posted);
  }
  // ThreadSanitizer does not know sem_clockwait: what the poster wrote before its post is told
  // to it by hand.
  void SeePost() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&posted);
#endif
  }

  sem_t posted;
  std::shared_ptr<ThreadObject> next;  // set by the CreateThread taking it
  std::size_t stackSize = 0;
};

// Starts resumed by a thread that goes on with its own work (an accept loop) have their parked
// thread's wake held: a thread that finishes its function meanwhile runs the start in its place,
// which saves the wake, the dearest step of a start while other threads are busy. The thread
// that held wakes posts those left when it next waits through this layer or ends; of more than
// kHeldMax, the oldest is posted at once.
constexpr std::size_t kHeldMax = 8;
thread_local bool holdsWakes = false;

struct ParkedThreads {
  std::mutex mutex;
  std::vector<ParkedThread*> waiting;  // the last one parked last: its caches are the warmest
  // Resumed starts whose parked thread was not woken yet, the oldest first. One whose
  // deferredWake is null was taken meanwhile and only waits to be dropped.
  std::vector<std::shared_ptr<ThreadObject>> held;
};

// Never destroyed: parked threads wait on it while the process exits.
ParkedThreads& TheParked() {
  static auto* parked = new ParkedThreads;
  return *parked;
}

// A held start for a thread with a stack of `stackSize`, taken from the parked thread it was
// given to, which goes back to the waiting list still asleep; null when none is held. Called
// with the list's mutex held.
std::shared_ptr<ThreadObject> TakeHeld(ParkedThreads& parked, std::size_t stackSize) {
  auto& held = parked.held;
  for (auto it = held.begin(); it != held.end();) {
    ParkedThread* bound = (*it)->deferredWake;
    if (bound == nullptr) {
      it = held.erase(it);
      continue;
    }
    if (bound->stackSize != stackSize) {
      ++it;
      continue;
    }
    (*it)->deferredWake = nullptr;
    held.erase(it);
    parked.waiting.push_back(bound);
    return std::move(bound->next);
  }
  return nullptr;
}

// The next thread object this thread runs, or null when none came in time (or too many wait).
std::shared_ptr<ThreadObject> Park(std::size_t stackSize) {
  ParkedThreads& parked = TheParked();
  ParkedThread self;
  self.stackSize = stackSize;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    if (std::shared_ptr<ThreadObject> held = TakeHeld(parked, stackSize)) return held;
    if (parked.waiting.size() >= kParkedMax) return nullptr;
    parked.waiting.push_back(&self);
  }
  if (!self.AwaitPost(kParkedFor)) {
    std::unique_lock<std::mutex> lock(parked.mutex);
    auto at = std::find(parked.waiting.begin(), parked.waiting.end(), &self);
    if (at != parked.waiting.end()) {
      parked.waiting.erase(at);  // not taken: nobody will release `posted`
      return nullptr;
    }
    if (self.next && self.next->deferredWake == &self) {
      // Taken by a start still suspended: its resume would wake this thread, which runs it now
      // instead and waits for that resume in RunOne.
      self.next->deferredWake = nullptr;
      return std::move(self.next);
    }
    lock.unlock();
    self.AwaitPost();  // taken just now: the taker releases right after the mutex
  }
  return std::move(self.next);
}

// Hands `thread` to a parked thread with a stack of `stackSize`; false when none waits. A
// suspended thread's parked thread is woken at its resume instead: woken now, it would only
// wait again at once.
bool UnparkFor(const std::shared_ptr<ThreadObject>& thread, std::size_t stackSize, bool suspended) {
  if (!kCanClearOwnStack) return false;
  ParkedThreads& parked = TheParked();
  ParkedThread* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    for (std::size_t i = parked.waiting.size(); i-- > 0;) {
      ParkedThread* waiting = parked.waiting[i];
      if (waiting->stackSize != stackSize) continue;
      parked.waiting.erase(parked.waiting.begin() + static_cast<std::ptrdiff_t>(i));
      waiting->next = thread;
      taken = waiting;
      break;
    }
    if (taken == nullptr) return false;
    if (suspended) {
      thread->deferredWake = taken;
      return true;
    }
  }
  taken->Post();
  return true;
}

// Wakes the parked thread that waits to run `thread`, if its wake was deferred.
void WakeDeferred(ThreadObject& thread) {
  ParkedThreads& parked = TheParked();
  ParkedThread* waiting = nullptr;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    std::swap(waiting, thread.deferredWake);
  }
  if (waiting != nullptr) waiting->Post();
}

// The first resume of a start given to a parked thread: its wake is held (see kHeldMax).
void HoldWake(std::shared_ptr<ThreadObject> thread) {
  ParkedThreads& parked = TheParked();
  ParkedThread* oldest = nullptr;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    if (thread->deferredWake == nullptr) return;
    auto& held = parked.held;
    std::erase_if(held, [](const auto& start) { return start->deferredWake == nullptr; });
    if (held.size() >= kHeldMax) {
      std::swap(oldest, held.front()->deferredWake);
      held.erase(held.begin());
    }
    held.push_back(std::move(thread));
    holdsWakes = true;
  }
  if (oldest != nullptr) oldest->Post();
}

std::atomic<ThreadResetHook> resetHooks[32];
std::atomic<std::size_t> resetHookCount{0};

// A hook that found no room would leave its state to the next function: then no thread is kept.
bool EveryResetHookKept() {
  return resetHookCount.load(std::memory_order_acquire) <= std::size(resetHooks);
}

void ResetThreadState() {
  const std::size_t count = std::min(resetHookCount.load(std::memory_order_acquire),
                                     std::size(resetHooks));
  for (std::size_t i = 0; i < count; ++i) {
    if (ThreadResetHook hook = resetHooks[i].load(std::memory_order_acquire)) hook();
  }
}

// Runs one thread object's function on this thread and signals its end.
void RunOne(std::shared_ptr<ThreadObject> self) {
  currentThread = self.get();
  currentThreadId = self->id;
  bool run = ThreadCheckpoint();  // CREATE_SUSPENDED waits here for ResumeThread
  DWORD result = run ? self->start(self->parameter) : 0;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    self->exitCode = self->cancelRequested ? self->cancelExitCode : result;
    self->state = ThreadObject::kEnded;
    self->changed.notify_all();
  }
  currentThread = nullptr;
  currentThreadId = 0;
  PostHeldWakes();
}

// The C library gives threads up to eight malloc arenas per CPU, each its own heap: with a thread
// per connection, hundreds of idle connections would each keep the touched pages of an arena
// that serves only a few threads. One arena per CPU keeps the threads that run at once apart,
// and their per-thread caches take most allocations without the arena's lock anyway.
void LimitMallocArenas() {
  static const bool limited = [] {
    const unsigned cpus = std::max(std::thread::hardware_concurrency(), 1u);
    return mallopt(M_ARENA_MAX, static_cast<int>(cpus)) == 1;
  }();
  (void)limited;
}

void* RunThread(void* arg) {
  std::shared_ptr<ThreadObject> self = std::move(static_cast<StartBlock*>(arg)->thread);
  delete static_cast<StartBlock*>(arg);
  const ThreadStack stack = self->stack;
  runningStack = stack;
  for (;;) {
    RunOne(std::move(self));
    // Cleared before waiting, so that an idle thread holds nothing of the function it ran.
    if (!kCanClearOwnStack || !EveryResetHookKept() || !ClearStackBelowCaller(stack)) break;
    self = Park(stack.size);
    if (self == nullptr) break;
    ResetThreadState();
  }
  ThreadStackEnding(pthread_self(), stack);
  return nullptr;
}

}  // namespace

void ReleaseStackBelowCaller() {
  if (runningStack.base != nullptr) DropStackBelowCaller(runningStack);
}

SIZE_T ThreadStackSize(SIZE_T requested) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr SIZE_T kMinimum = 4u << 20;  // AddressSanitizer's red zones need room
#elif defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps each thread's state in static TLS (about 770 KiB), which the C library
  // takes from the thread's stack.
  constexpr SIZE_T kMinimum = 4u << 20;
#else
  constexpr SIZE_T kMinimum = 1u << 20;
#endif
  constexpr SIZE_T kGranule = 64u << 10;
  SIZE_T size = requested < kMinimum ? kMinimum : requested;
  return (size + kGranule - 1) / kGranule * kGranule;
}

void EndParkedThreadsForTest() {
  ParkedThreads& parked = TheParked();
  std::vector<ParkedThread*> ending;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    ending.swap(parked.waiting);  // posted with no next function: they end
  }
  for (ParkedThread* waiting : ending) waiting->Post();
}

std::size_t ParkedThreadCountForTest() {
  ParkedThreads& parked = TheParked();
  std::lock_guard<std::mutex> lock(parked.mutex);
  return parked.waiting.size();
}

void PostHeldWakes() {
  if (!holdsWakes) return;
  holdsWakes = false;
  ParkedThreads& parked = TheParked();
  std::array<ParkedThread*, kHeldMax> wakes;
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(parked.mutex);
    for (const auto& start : parked.held) {
      if (ParkedThread* bound = std::exchange(start->deferredWake, nullptr)) wakes[count++] = bound;
    }
    parked.held.clear();
  }
  for (std::size_t i = 0; i < count; ++i) wakes[i]->Post();
}

void RegisterThreadResetHook(ThreadResetHook hook) {
  const std::size_t at = resetHookCount.fetch_add(1, std::memory_order_acq_rel);
  if (at < std::size(resetHooks)) resetHooks[at].store(hook, std::memory_order_release);
}

bool ThreadCheckpoint() {
  ThreadObject* self = currentThread;
  if (self == nullptr) return true;
  std::unique_lock<std::mutex> lock(self->mutex);
  self->changed.wait(lock, [self] { return self->suspendCount == 0 || self->cancelRequested; });
  return !self->cancelRequested;
}

bool ThreadCancelRequested() {
  ThreadObject* self = currentThread;
  if (self == nullptr) return false;
  std::lock_guard<std::mutex> lock(self->mutex);
  return self->cancelRequested;
}

}  // namespace win32

using win32::ThreadObject;

HANDLE CreateThread(const SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
  if (start == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
  auto thread = std::make_shared<ThreadObject>();
  thread->id = win32::NextThreadId();
  thread->start = start;
  thread->parameter = parameter;
  if (creationFlags & CREATE_SUSPENDED) thread->suspendCount = 1;

  const SIZE_T size = win32::ThreadStackSize(stackSize);
  if (win32::UnparkFor(thread, size, (creationFlags & CREATE_SUSPENDED) != 0)) {
    // Returns at once, as Win32 does: the thread may not have run yet.
    if (threadId != nullptr) *threadId = thread->id;
    return win32::RegisterHandle(std::move(thread));
  }
  win32::LimitMallocArenas();
  thread->stack = win32::TakeThreadStack(size);
  if (thread->stack.base == nullptr) return win32::Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, thread->stack.base, thread->stack.size);
  auto* block = new win32::StartBlock{thread};
  pthread_t id;
  int rc = win32::sys::calls.pthread_create(&id, &attr, win32::RunThread, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    win32::ReturnUnusedThreadStack(thread->stack);
    delete block;
    return win32::Fail(win32::ErrorFromErrno(rc), nullptr);
  }
  // Returns at once, as Win32 does: the new thread may not have run yet.
  if (threadId != nullptr) *threadId = thread->id;
  return win32::RegisterHandle(std::move(thread));
}

DWORD GetCurrentThreadId() {
  if (win32::currentThreadId == 0) win32::currentThreadId = win32::NextThreadId();
  return win32::currentThreadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(win32::sys::calls.getpid()); }

DWORD GetCurrentProcessorNumber() {
  const int cpu = sched_getcpu();
  return cpu < 0 ? 0 : static_cast<DWORD>(cpu);
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  auto thread = win32::LookupHandleAs<ThreadObject>(handle);
  if (!thread || exitCode == nullptr) return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
  std::lock_guard<std::mutex> lock(thread->mutex);
  *exitCode = thread->exitCode;
  return TRUE;
}

DWORD SuspendThread(HANDLE handle) {
  auto thread = win32::LookupHandleAs<ThreadObject>(handle);
  if (!thread) return 0xFFFFFFFF;
  std::lock_guard<std::mutex> lock(thread->mutex);
  return thread->suspendCount++;
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = win32::LookupHandleAs<ThreadObject>(handle);
  if (!thread) return 0xFFFFFFFF;
  DWORD previous;
  bool released = false;
  {
    std::lock_guard<std::mutex> lock(thread->mutex);
    previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0) {
      thread->changed.notify_all();
      released = true;
    }
  }
  if (released) win32::HoldWake(std::move(thread));
  return previous;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  auto thread = win32::LookupHandleAs<ThreadObject>(handle);
  if (!thread) return FALSE;
  {
    std::lock_guard<std::mutex> lock(thread->mutex);
    if (thread->state != ThreadObject::kEnded && !thread->cancelRequested) {
      thread->cancelRequested = true;
      thread->cancelExitCode = exitCode;
      thread->changed.notify_all();
    }
  }
  win32::WakeDeferred(*thread);  // a start still suspended on a parked thread sees it too
  return TRUE;
}
