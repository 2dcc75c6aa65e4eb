// The export of libquelda.so: Service(command, desktop, error log, account, password), answering
// a Win32 error code (0 for success). There is one service per machine, the systemd unit
// vondrel.service, which runs the program in service mode on the profile "default".
//   "-CHECK"   0 when the unit is not installed, ERROR_SERVICE_EXISTS (1073) when it is.
//   otherwise  installs the unit: ExecStart runs `command` (the service program and the CGI
//              account), SVC\Account of the profile "default" names the account (no password:
//              the service runs as root and switches to the account without one), and the unit
//              is enabled and started through systemctl.
// The desktop text has no meaning here and the password is never used. Without a running systemd
// (a container, a chroot) the unit is written and enabled on disk as systemctl would do it, and
// the service program is started as systemd would start it, so that "service started" holds until
// the machine restarts and the removal program can stop it. A failed install leaves no unit and
// answers ERROR_ACCESS_DENIED (5) when the unit or the store cannot be written,
// ERROR_INVALID_SERVICE_ACCOUNT (1057) for an account the system does not know, and
// ERROR_SERVICE_REQUEST_TIMEOUT (1053) when the service does not start.
// The file and program calls are the program's own (platform/win32/os_*.h), exported to us.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/quelda/service_unit.h"
#include "platform/win32/os_files.h"
#include "platform/win32/os_programs.h"

namespace quelda {
namespace {

constexpr int kAccessDenied = 5;
constexpr int kInvalidParameter = 87;
constexpr int kServiceRequestTimeout = 1053;
constexpr int kInvalidServiceAccount = 1057;
constexpr int kServiceExists = 1073;
constexpr char kSystemctl[] = "/bin/systemctl";

bool Exists(const std::string& path) {
  win32::os::FileStatus status;
  return win32::os::LinkStatus(path, &status) == 0;
}

bool SystemdRunning() {
  win32::os::FileStatus status;
  return win32::os::LinkStatus("/run/systemd/system", &status) == 0 && status.folder;
}

// SVC\Account of the profile "default" holds one value: the account's name, with empty data.
bool WriteAccount(const std::string& account) {
  const std::string reg = win32::os::ExecutableFolder() + "/vondrel-reg";
  const std::string key = "HKLM\\SOFTWARE\\Vondrel\\default\\SVC\\Account";
  win32::os::RunProgram({reg, "delete", key, "/f"});
  return win32::os::RunProgram({reg, "add", key, "/v", account, "/t", "REG_SZ", "/d", "", "/f"}) == 0;
}

// `systemctl enable` done on disk: the unit wanted by multi-user.target.
void EnableOnDisk(bool on) {
  const std::string wants = UnitFolder() + "/multi-user.target.wants";
  const std::string link = wants + "/" + kUnitName;
  win32::os::RemoveFile(link);
  if (!on) return;
  win32::os::MakeFolder(wants, 0755);
  win32::os::MakeSymbolicLink(UnitPath(), link);
}

int Install(const char* command, const char* account) {
  const std::vector<std::string> words = CommandWords(command);
  if (words.empty() || words[0].front() != '/') return kInvalidParameter;
  const std::string name = account != nullptr && *account != '\0' ? account : "SYSTEM";
  if (strcasecmp(name.c_str(), "SYSTEM") != 0 && !win32::os::AccountExists(name)) return kInvalidServiceAccount;
  const std::vector<std::string> environment = ServiceEnvironment();
  const std::string path = UnitPath();
  if (!WriteUnitFile(path, UnitText(words, environment))) return kAccessDenied;
  if (!WriteAccount(name)) {
    win32::os::RemoveFile(path);
    return kAccessDenied;
  }
  if (SystemdRunning()) {
    const bool started = win32::os::RunProgram({kSystemctl, "daemon-reload"}) == 0 &&
                         win32::os::RunProgram({kSystemctl, "enable", kUnitName}) == 0 &&
                         win32::os::RunProgram({kSystemctl, "restart", kUnitName}) == 0;
    if (started) return 0;
    win32::os::RunProgram({kSystemctl, "disable", kUnitName});
    win32::os::RemoveFile(path);
    win32::os::RunProgram({kSystemctl, "daemon-reload"});
    return kServiceRequestTimeout;
  }
  EnableOnDisk(true);
  std::vector<std::string> env = environment;
  env.push_back("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
  if (win32::os::StartDaemon(words, env)) return 0;
  EnableOnDisk(false);
  win32::os::RemoveFile(path);
  return kServiceRequestTimeout;
}

}  // namespace
}  // namespace quelda

extern "C" __attribute__((visibility("default"))) int Service(const char* command, const char*, const char*,
                                                              const char* account, const char*) {
  if (command == nullptr) return quelda::kInvalidParameter;
  if (std::strcmp(command, "-CHECK") == 0) return quelda::Exists(quelda::UnitPath()) ? quelda::kServiceExists : 0;
  return quelda::Install(command, account);
}
