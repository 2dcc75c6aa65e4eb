// The live-window table, the focus and the UI thread's identity.
#include "platform/owl/window_registry.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/owl/backend.h"
#include "platform/owl/exceptions.h"
#include "platform/owl/ui_thread.h"

namespace owl {
namespace detail {
namespace {

// Tracks live window objects in two maps that mirror each other, serial to pointer and pointer to
// serial, with the focus beside them under one mutex. Registering fills both maps and
// unregistering clears both, so a serial kept by posted work finds either its own window or null.
// Apart from that table, an atomic thread id records the UI thread and decides whether work runs
// at once or goes to the backend.
struct Registry {
  std::mutex mutex;
  std::uint64_t next = 1;
  std::map<std::uint64_t, TWindow*> bySerial;
  std::unordered_map<const TWindow*, std::uint64_t> byPointer;
  TWindow* focus = nullptr;
};

Registry& Table() {
  static Registry registry;
  return registry;
}

}  // namespace

std::uint64_t RegisterWindow(TWindow* window) {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Serials start at 1 and only grow, so 0 can mean "no window", and a new object at a deleted
  // one's address still gets a serial of its own.
  std::uint64_t serial = r.next++;
  r.bySerial[serial] = window;
  r.byPointer[window] = serial;
  return serial;
}

void UnregisterWindow(TWindow* window) {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byPointer.find(window);
  if (it == r.byPointer.end()) return;
  // The pointer entry supplies the serial, so it has to be erased second.
  r.bySerial.erase(it->second);
  r.byPointer.erase(it);
  if (r.focus == window) r.focus = nullptr;
}

TWindow* FindWindow(std::uint64_t serial) {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.bySerial.find(serial);
  return it == r.bySerial.end() ? nullptr : it->second;
}

std::uint64_t SerialOf(const TWindow* window) {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byPointer.find(window);
  return it == r.byPointer.end() ? 0 : it->second;
}

std::vector<TWindow*> AllWindows() {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A copy lets go of the mutex before the caller walks the list; registering a window during a
  // walk under the lock would deadlock.
  std::vector<TWindow*> windows;
  windows.reserve(r.bySerial.size());
  for (auto& [serial, window] : r.bySerial) windows.push_back(window);
  return windows;
}

TWindow* FocusWindow() {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.focus;
}

void SetFocusWindow(TWindow* window) {
  Registry& r = Table();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.focus = window;
}

}  // namespace detail

namespace {

// Read by every thread that shows a status, at every request: no lock.
std::atomic<std::thread::id> uiThread;

}  // namespace

void SetUiThread() { uiThread.store(std::this_thread::get_id()); }

bool IsUiThread() {
  const std::thread::id ui = uiThread.load();
  // Before any application exists every thread counts as the UI thread (no loop runs yet).
  return ui == std::thread::id() || ui == std::this_thread::get_id();
}

void PostToUiThread(std::function<void()> work) { GetBackend().Post(std::move(work)); }

void RunOnUiThread(std::function<void()> work) {
  // On the UI thread the work is finished when this returns; from another thread it is only handed
  // to the backend.
  if (IsUiThread()) {
    work();
  } else {
    PostToUiThread(std::move(work));
  }
}

}  // namespace owl
