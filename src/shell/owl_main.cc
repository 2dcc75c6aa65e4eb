// The passes of OwlMain: the command line and the profile check, the single-instance question,
// the run, the service's refusal to stop, and the handler of exceptions around all of it.
#include "shell/owl_main.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/owl/exceptions.h"
#include "platform/owl/message_box.h"
#include "platform/registry/registry.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/os_info.h"
#include "platform/win32/text_cp932.h"
#include "shell/command_line.h"
#include "shell/http_app.h"
#include "shell/local_text.h"

namespace shell {
namespace {

const LocalText kSecondCopyQuestion("VONDREL already opened.  Close this VONDREL?",
                                    "VONDREL の２重起動です。 終了していいですか？");
const LocalText kSecondCopyCaption("Warning", "注意");
const LocalText kProfileRefusal(
    "This profile name cannot be used. A profile name has 1 to 63 bytes and holds no '/', '\\', "
    "\"..\" or control character.",
    "このプロファイル名は使えません。プロファイル名は 1 から 63 バイトで、'/'、'\\'、\"..\" "
    "と制御文字を含めることはできません。");
const LocalText kErrorCaption("Error", "エラー");
constexpr const char* kServiceMessage =
    "You can't stop service application. Stop manually or remove service.";
constexpr const char* kServiceCaption = "Information";
constexpr const char* kExceptionCaption = "Exception";

constexpr int kExitAnsweredYes = 0;
constexpr int kExitBadStore = 1;
constexpr int kExitBadProfile = 2;

// The handle of the profile's mutex, closed at the end of the pass whatever ends it.
class MutexHandle {
 public:
  MutexHandle() = default;
  ~MutexHandle() { Close(); }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Takes the profile's mutex. False when another copy holds it and the user chose to end this one.
bool GuardProfile(const httpApp& app, MutexHandle& mutex) {
  const std::string name = MutexName(app.ProfileName, app.ServiceMode != 0);
  HANDLE handle = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  bool exists = handle != nullptr;
  if (!exists) {
    handle = CreateMutex(nullptr, TRUE, name.c_str());
    // Another copy may have made it between the two calls.
    exists = handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  }
  mutex.Reset(handle);
  if (!exists) return true;
  const bool japanese = app.JapaneseSystem != 0;
  int answer = MessageBox(nullptr, kSecondCopyQuestion.In(japanese),
                          kSecondCopyCaption.In(japanese), MB_YESNO | MB_ICONEXCLAMATION);
  // A second copy runs only when asked for: any answer but No ends this one.
  return answer == IDNO;
}

// A store that exists but does not parse or cannot be read is left as it is, and nothing runs on
// it: a server on built-in defaults would listen on port 80 and write its logs into the current
// folder. False after the box that says why.
bool StoreUsable(const httpApp& app) {
  std::string report;
  if (registry::CheckStore(&report) == ERROR_SUCCESS) return true;
  const bool japanese = app.JapaneseSystem != 0;
  // The report names the file as the file system spells it.
  MessageBox(nullptr, cp932::AnsiFromUtf8(report).c_str(), kErrorCaption.In(japanese),
             MB_OK | MB_ICONERROR);
  return false;
}

void RefuseProfile(const httpApp& app) {
  const bool japanese = app.JapaneseSystem != 0;
  MessageBox(nullptr, kProfileRefusal.In(japanese), kErrorCaption.In(japanese),
             MB_OK | MB_ICONERROR);
}

// The words after the program's own, in the ANSI code page. False when one cannot be held in it.
bool ArgumentsOf(int argc, char* argv[], std::vector<std::string>& arguments) {
  bool allExact = true;
  for (int i = 1; i < argc; ++i) {
    bool exact = true;
    arguments.push_back(cp932::AnsiFromUtf8(argv[i] != nullptr ? argv[i] : "", &exact));
    allExact = allExact && exact;
  }
  return allExact;
}

// The program's path, absolute: later passes start it again after the loader changed folders.
std::string ProgramPathOf(int argc, char* argv[]) {
  std::string first = argc > 0 && argv[0] != nullptr ? cp932::AnsiFromUtf8(argv[0]) : "";
  if (!first.empty() && first[0] == '/') return first;
  char path[4096];
  DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  if (length > 0 && length < sizeof path) return std::string(path, length);
  return first;
}

int RunPasses(int argc, char* argv[]) {
  for (int pass = 1;; ++pass) {
    auto app = std::make_unique<httpApp>();
    // The user's or the system's language; the ANSI code page follows the same answer.
    app->JapaneseSystem = win32::JapaneseSystem();

    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionEx(&version);
    const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    const bool windows = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    app->IsNT = nt;
    app->IsNT3 = nt && version.dwMajorVersion == 3;
    app->IsNT5 = nt && version.dwMajorVersion == 5;
    app->IsXP = nt && version.dwMajorVersion == 5 && version.dwMinorVersion == 1;
    app->IsWin98 = windows && version.dwMajorVersion == 4 && version.dwMinorVersion == 10;
    app->IsWinMe = windows && version.dwMajorVersion == 4 && version.dwMinorVersion == 90;

    // The profile becomes a key path and a lock-file name: a name that could climb out of
    // either, or split into several keys, is refused before anything is opened.
    std::vector<std::string> arguments;
    const bool exact = ArgumentsOf(argc, argv, arguments);
    CommandLine line = ParseCommandLine(arguments, app->IsNT != 0);
    if (!exact || !IsUsableProfileName(line.ProfileName, cp932::AnsiIsCp932())) {
      RefuseProfile(*app);
      return kExitBadProfile;
    }
    app->ProfileName = line.ProfileName;
    app->ServiceMode = line.ServiceMode;

    if (!StoreUsable(*app)) return kExitBadStore;
    MutexHandle mutex;
    if (!GuardProfile(*app, mutex)) return kExitAnsweredYes;

    app->ExitAfterRun = 1;
    app->Restarted = pass > 1;
    app->ProgramPath = ProgramPathOf(argc, argv);

    int status = app->Run();
    mutex.Close();

    if (app->ExitAfterRun) {
      if (!app->ServiceMode) return status;
      MessageBox(nullptr, kServiceMessage, kServiceCaption, MB_OK | MB_ICONINFORMATION);
    }
  }
}

}  // namespace
}  // namespace shell

int OwlMain(int argc, char* argv[]) {
  try {
    return shell::RunPasses(argc, argv);
  } catch (const TXBase& x) {
    MessageBox(nullptr, x.why().c_str(), shell::kExceptionCaption, MB_OK);
  } catch (const std::bad_alloc&) {
    MessageBox(nullptr, "Out of memory", shell::kExceptionCaption, MB_OK);
  } catch (const std::exception& x) {
    MessageBox(nullptr, x.what(), shell::kExceptionCaption, MB_OK);
  }
  return -1;
}
