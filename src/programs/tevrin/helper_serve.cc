// The helper's service of one start.
#include "programs/tevrin/helper_serve.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/environment_block.h"
#include "platform/win32/files.h"
#include "platform/win32/helper_channel.h"
#include "platform/win32/process.h"
#include "platform/win32/thread.h"
#include "platform/win32/helper_command.h"

namespace tevrin {
namespace {

using win32::NamedSharedMemory;

// Sizes given to Open for the blocks of a start: 1024 bytes for the command line, the folder, the
// shell name and the answer, 0x40000 (262144) bytes for the environment lines.
constexpr std::size_t kSmallBlock = 1024;
constexpr std::size_t kEnvBlock = 0x40000;

// strnlen stops at the block's size, so a block filled to its last byte without a NUL is still
// read within its bounds.
std::string TextOf(const NamedSharedMemory& block) {
  return std::string(block.data(), strnlen(block.data(), block.size()));
}

// The helper's environment with the block's "NAME$value" lines laid over it.
std::string EnvironmentOf(const std::string& lines) {
  win32::EnvironmentBlock environment = win32::EnvironmentBlock::FromProcess();
  // Removed before the lines are laid over, so the started program does not inherit the helper's
  // own setting; a line with that name would still set it.
  environment.Remove("VONDREL_HELPER_DIR");
  std::size_t at = 0;
  // Only text closed by a newline counts as a line: "A$1\nB$2" sets A and leaves B out.
  for (std::size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = lines.substr(at, end - at);
    const std::size_t dollar = line.find('$');
    if (dollar == std::string::npos) continue;
    // The first '$' parts name from value, so a value may hold more of them: "X$a$b" sets X to
    // "a$b".
    environment.Set(line.substr(0, dollar), line.substr(dollar + 1));
  }
  return environment.ToWin32Block();
}

// Three outcomes the caller must tell apart: nullptr when no redirection was asked for,
// INVALID_HANDLE_VALUE when the open failed, else a handle the caller has to close. A missing
// output file is created; a missing input file is a failure.
HANDLE OpenRedirect(const std::string& path, bool output) {
  if (path.empty()) return nullptr;
  return output ? CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, 0, nullptr)
                : CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
}

// The started program's id, or -1.
long Start(const std::string& line, const std::string& shell, const std::string& folder,
           const std::string& environment) {
  std::optional<win32::HelperCommand> command;
  if (!shell.empty()) {
    // A page's #exec cmd: the line is the shell's to read.
    command = win32::HelperCommand{{shell, "-c", line}, "", ""};
  } else {
    // Here the parser also yields the redirection paths. The shell case above leaves both empty,
    // because the shell handles any redirection in the line itself.
    command = win32::ParseHelperCommand(line);
  }
  if (!command) return -1;
  HANDLE input = OpenRedirect(command->input, false);
  HANDLE output = OpenRedirect(command->output, true);
  // Both opens are tried before either is checked, so one handle may be valid while the other
  // failed; the valid one is closed here.
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
    if (input != nullptr && input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return -1;
  }
  std::vector<const char*> argv;
  // The pointers lead into command->argv, so command must stay alive and unchanged until
  // CreateProcess returns.
  for (const std::string& word : command->argv) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcess(nullptr, argv.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                    environment.c_str(), folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  // Closed before the result is looked at, so a failed start does not leak them either.
  if (input != nullptr) CloseHandle(input);
  if (output != nullptr) CloseHandle(output);
  if (!started) return -1;
  // The child is reaped by the process layer when it ends; its handle is not needed here.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(info.dwProcessId);
}

}  // namespace

bool ServeStart(const std::string& folder) {
  std::optional<NamedSharedMemory> cmdline = NamedSharedMemory::Open(folder, "cmdline0", kSmallBlock);
  std::optional<NamedSharedMemory> tmpdir = NamedSharedMemory::Open(folder, "tmpdir0", kSmallBlock);
  std::optional<NamedSharedMemory> processId =
      NamedSharedMemory::Open(folder, "processId0", kSmallBlock);
  std::optional<NamedSharedMemory> env = NamedSharedMemory::Open(folder, "env0", kEnvBlock);
  std::optional<NamedSharedMemory> cmdname = NamedSharedMemory::Open(folder, "cmdname0", kSmallBlock);
  // A '\0' flag means no start is waiting; it is also the state this function leaves behind.
  if (!cmdline || !tmpdir || !processId || !env || !cmdname || cmdline->Flag() == '\0') return false;

  const long pid = Start(TextOf(*cmdline), TextOf(*cmdname), TextOf(*tmpdir), EnvironmentOf(TextOf(*env)));
  // A failed start is answered too, as "-1".
  std::snprintf(processId->data(), processId->size(), "%ld", pid);
  // The answer is complete before the first byte tells the server to read it.
  cmdline->SetFlag('\0');
  // Waits for the 'O' of the server's "OK", at most 10000 sleeps of 1 ms. The flag is then
  // cleared, since a leftover 'O' would pass the check above as a new start.
  for (int waited = 0; waited < kAnswerWaitMs; ++waited) {
    if (cmdline->Flag() == 'O') {
      cmdline->SetFlag('\0');
      break;
    }
    Sleep(1);
  }
  // True means a start was taken up, even if the program failed to start or the "OK" never came.
  return true;
}

}  // namespace tevrin
