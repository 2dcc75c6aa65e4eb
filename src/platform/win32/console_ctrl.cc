// Console control events over sigwait: SIGINT and SIGTERM are blocked and taken by one thread,
// which calls the registered handlers in the order Win32 does.
#include "platform/win32/console_ctrl.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/sys.h"

namespace {

std::mutex handlersLock;
std::vector<PHANDLER_ROUTINE>& Handlers() {
  static auto* handlers = new std::vector<PHANDLER_ROUTINE>;  // outlives the waiting thread
  return *handlers;
}

sigset_t ControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void Dispatch(int number) {
  DWORD event = number == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  std::vector<PHANDLER_ROUTINE> handlers;
  {
    std::lock_guard<std::mutex> hold(handlersLock);
    handlers = Handlers();
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    if ((*it)(event)) return;
  }
  // Nobody took it: the default action, as if the signal had never been blocked.
  win32::sys::calls.signal(number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  win32::sys::calls.pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  win32::sys::calls.raise(number);
}

void StartWaiter() {
  BlockConsoleCtrlEvents();
  sigset_t signals = ControlSignals();
  std::thread([signals] {
    for (;;) {
      int number = 0;
      if (win32::sys::calls.sigwait(&signals, &number) == 0) Dispatch(number);
    }
  }).detach();
}

}  // namespace

void BlockConsoleCtrlEvents() {
  sigset_t signals = ControlSignals();
  win32::sys::calls.pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) return FALSE;
  static std::once_flag started;
  std::lock_guard<std::mutex> hold(handlersLock);
  auto& handlers = Handlers();
  if (add) {
    std::call_once(started, StartWaiter);
    handlers.push_back(handler);
    return TRUE;
  }
  auto found = std::find(handlers.rbegin(), handlers.rend(), handler);
  if (found == handlers.rend()) return FALSE;
  handlers.erase(std::next(found).base());
  return TRUE;
}
