// vondsvc, the service program: systemd runs it as "vondsvc <account>" (the account of the CGI
// programs, which the server reads from the store itself). It creates "VondsvcTerminateEvent" and
// "VondsvcReadyEvent", starts the program beside it in service mode on the profile "default"
// ("vondrel -"), and waits. The server signals the ready event once its start has succeeded; a
// program that is not ready within the ready bound serves nothing (in service mode it never ends by
// itself), so vondsvc writes why to the error log, ends it as a stop would and exits 3, and
// systemd sees a failed service. A SIGTERM (systemd's stop) signals the terminate event: the
// server's host-name thread stops the server and ends the program, which vondsvc waits for at most
// kStopBound before it kills the program's group; it then exits 0. When the program ends by
// itself, vondsvc ends with the program's status.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/win32/clock.h"
#include "platform/win32/console_ctrl.h"
#include "platform/win32/files.h"
#include "platform/win32/named_event.h"
#include "platform/win32/os_info.h"
#include "platform/win32/process.h"

namespace {

constexpr DWORD kStopBound = 20000;  // within systemd's stop time-out of the unit (30 s)
// How long a start may take: a first start writes the whole profile into the store. Tests set
// VONDSVC_READY_SECONDS to shorten it.
constexpr DWORD kReadyBoundSeconds = 90;
// A program that never became ready has no host-name thread to end it: a short wait suffices.
constexpr DWORD kUnreadyStopBound = 3000;

constexpr char kUsage[] =
    "Usage: vondsvc [ACCOUNT]   run vondrel beside it as the service on the profile \"default\"\n"
    "                           (systemd starts it so; the CGI account comes from the store)\n"
    "       vondsvc --help|-h   show this text\n";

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

DWORD ReadyBoundMs() {
  const char* text = std::getenv("VONDSVC_READY_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return (seconds > 0 && seconds < 86400 ? static_cast<DWORD>(seconds) : kReadyBoundSeconds) * 1000;
}

// A text value of the profile "default", empty when it cannot be read.
std::string ProfileText(const char* key, const char* name) {
  const std::string path = std::string("SOFTWARE\\Vondrel\\default\\") + key;
  HKEY handle = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "";
  char data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  const LONG result = RegQueryValueEx(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS && type == REG_SZ ? std::string(data, size) : "";
}

// The line goes to the journal (standard error) and, when the profile keeps one, to its error
// log, where the administrator reads the server's own reports.
void ReportUnready(DWORD boundMs) {
  char line[256];
  std::snprintf(line, sizeof line,
                "vondsvc: the server did not report ready within %lu s (see the lines before this one); "
                "the service ends\r\n",
                static_cast<unsigned long>(boundMs / 1000));
  std::fputs(line, stderr);
  const std::string path = ProfileText("LogPath", "Errors");
  if (path.empty() || ProfileText("Log", "Error") == "Off") return;
  HANDLE log = CreateFile(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  SetFilePointer(log, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(std::string(line).size()), &written, nullptr);
  CloseHandle(log);
}

// Ends the program after the terminate event was signalled: within `boundMs`, else by force.
void EndProgram(HANDLE process, DWORD boundMs) {
  if (WaitForSingleObject(process, boundMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "vondsvc: the program did not stop within %lu ms\n", static_cast<unsigned long>(boundMs));
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  BlockConsoleCtrlEvents();
  SetConsoleCtrlHandler(OnStop, TRUE);

  HANDLE terminate = CreateEvent(nullptr, TRUE, FALSE, "VondsvcTerminateEvent");
  if (terminate == nullptr) {
    std::fprintf(stderr, "vondsvc: cannot create VondsvcTerminateEvent (%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, "VondsvcReadyEvent");
  const std::string program = ProgramBeside();
  const char* childArgv[] = {program.c_str(), "-", nullptr};
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcess(program.c_str(), childArgv, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "vondsvc: cannot start %s (%lu)\n", program.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    CloseHandle(terminate);
    return 1;
  }
  CloseHandle(child.hThread);

  auto finish = [&](int status) {
    CloseHandle(child.hProcess);
    if (ready != nullptr) CloseHandle(ready);
    CloseHandle(terminate);
    return status;
  };
  const DWORD readyBound = ReadyBoundMs();
  const DWORD started = GetTickCount();
  bool isReady = ready == nullptr;  // without the event there is nothing to wait for
  while (!stopAsked) {
    if (WaitForSingleObject(child.hProcess, 200) == WAIT_OBJECT_0) {
      // The program ended by itself: its status is the service's.
      DWORD status = 1;
      GetExitCodeProcess(child.hProcess, &status);
      return finish(static_cast<int>(status & 0xff));
    }
    if (!isReady) isReady = WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    if (!isReady && GetTickCount() - started >= readyBound) {
      ReportUnready(readyBound);
      SetEvent(terminate);
      EndProgram(child.hProcess, kUnreadyStopBound);
      return finish(3);
    }
  }
  SetEvent(terminate);
  EndProgram(child.hProcess, kStopBound);
  return finish(0);
}
