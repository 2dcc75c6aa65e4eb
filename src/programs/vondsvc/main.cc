// vondsvc, the service program: systemd runs it as "vondsvc <account>" (the account of the CGI
// programs, which the server reads from the store itself). It creates "VondsvcTerminateEvent",
// starts the program beside it in service mode on the profile "default" ("vondrel -"), and waits.
// A SIGTERM (systemd's stop) signals the event: the server's host-name thread stops the server and
// ends the program, which vondsvc waits for at most kStopBound before it kills the program's group;
// it then exits 0. When the program ends by itself, vondsvc ends with the program's status.
#include <atomic>
#include <cstdio>
#include <string>

#include "platform/win32/console_ctrl.h"
#include "platform/win32/named_event.h"
#include "platform/win32/os_info.h"
#include "platform/win32/process.h"

namespace {

constexpr DWORD kStopBound = 20000;  // within systemd's stop time-out of the unit (30 s)

std::atomic<bool> stopAsked{false};

// SIGTERM (and SIGINT) arrive here, on the layer's signal thread.
BOOL OnStop(DWORD) {
  stopAsked = true;
  return TRUE;
}

std::string ProgramBeside() {
  // The executable's own path (/proc/self/exe), never the current folder.
  char path[4096];
  const DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  std::string self = length > 0 && length < sizeof path ? std::string(path, length) : std::string();
  const std::size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/vondrel";
}

}  // namespace

int main() {
  BlockConsoleCtrlEvents();
  SetConsoleCtrlHandler(OnStop, TRUE);

  HANDLE terminate = CreateEvent(nullptr, TRUE, FALSE, "VondsvcTerminateEvent");
  if (terminate == nullptr) {
    std::fprintf(stderr, "vondsvc: cannot create VondsvcTerminateEvent (%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const std::string program = ProgramBeside();
  const char* argv[] = {program.c_str(), "-", nullptr};
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcess(program.c_str(), argv, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "vondsvc: cannot start %s (%lu)\n", program.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    CloseHandle(terminate);
    return 1;
  }
  CloseHandle(child.hThread);

  while (!stopAsked) {
    if (WaitForSingleObject(child.hProcess, 200) == WAIT_OBJECT_0) {
      // The program ended by itself: its status is the service's.
      DWORD status = 1;
      GetExitCodeProcess(child.hProcess, &status);
      CloseHandle(child.hProcess);
      CloseHandle(terminate);
      return static_cast<int>(status & 0xff);
    }
  }
  SetEvent(terminate);
  if (WaitForSingleObject(child.hProcess, kStopBound) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "vondsvc: the program did not stop within %lu ms\n", static_cast<unsigned long>(kStopBound));
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
  }
  CloseHandle(child.hProcess);
  CloseHandle(terminate);
  return 0;
}
