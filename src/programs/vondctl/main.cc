// vondctl, the removal program: stops, disables and removes the service's systemd unit
// (vondrel.service in $VONDREL_UNIT_DIR or /etc/systemd/system). It takes no argument. Where
// systemd runs, systemctl stops and disables the unit; elsewhere the service was started as
// systemd would start it, so vondctl signals "VondsvcTerminateEvent" itself and waits a bounded
// time for the service program to let go of the event. Answers 0 when no unit is left; with an
// argument it only prints its usage (0 for --help or -h, else 2).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/named_event.h"
#include "platform/win32/process.h"

namespace {

constexpr char kUnitName[] = "vondrel.service";
constexpr int kStopSeconds = 30;

std::string UnitFolder() {
  const char* folder = std::getenv("VONDREL_UNIT_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/etc/systemd/system";
}

bool SystemdRunning() {
  const DWORD attributes = GetFileAttributes("/run/systemd/system");
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int Systemctl(const char* verb) {
  const char* argv[] = {"/bin/systemctl", verb, kUnitName, nullptr};
  if (verb[0] == 'd' && verb[1] == 'a') argv[2] = nullptr;  // daemon-reload takes no unit
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcess(argv[0], argv, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) return -1;
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return static_cast<int>(status);
}

// Signals the service's terminate event and waits until its maker has closed it.
void StopWithoutSystemd() {
  HANDLE terminate = OpenEvent(EVENT_ALL_ACCESS, FALSE, "VondsvcTerminateEvent");
  if (terminate == nullptr) return;
  SetEvent(terminate);
  CloseHandle(terminate);
  for (int i = 0; i < kStopSeconds * 10; ++i) {
    HANDLE still = OpenEvent(EVENT_MODIFY_STATE, FALSE, "VondsvcTerminateEvent");
    if (still == nullptr) return;
    CloseHandle(still);
    Sleep(100);
  }
  std::fprintf(stderr, "vondctl: the service did not stop within %d s\n", kStopSeconds);
}

constexpr char kUsage[] =
    "Usage: vondctl           stop, disable and remove the service's unit vondrel.service\n"
    "                         (in $VONDREL_UNIT_DIR, else /etc/systemd/system)\n"
    "       vondctl --help|-h show this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // The removal takes no argument: anything else is a mistake, which removes nothing.
    const std::string word = argv[1];
    const bool help = argc == 2 && (word == "--help" || word == "-h");
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  const std::string unit = UnitFolder() + "/" + kUnitName;
  const std::string wanted = UnitFolder() + "/multi-user.target.wants/" + kUnitName;
  if (SystemdRunning()) {
    Systemctl("stop");
    Systemctl("disable");
  } else {
    StopWithoutSystemd();
  }
  DeleteFile(wanted.c_str());
  const bool removed = DeleteFile(unit.c_str()) || GetFileAttributes(unit.c_str()) == INVALID_FILE_ATTRIBUTES;
  if (SystemdRunning()) Systemctl("daemon-reload");
  if (!removed) std::fprintf(stderr, "vondctl: cannot remove %s\n", unit.c_str());
  return removed ? 0 : 1;
}
