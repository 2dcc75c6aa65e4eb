// Program starts through the CGI helper.
#include "dynamic/helper_spawn.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "dynamic/cgi_run.h"
#include "dynamic/helper_env.h"
#include "platform/win32/helper_channel.h"
#include "platform/win32/thread.h"
#include "platform/win32/win32_errors.h"
#include "server/request.h"

namespace dynamic {
namespace {

using win32::NamedSharedMemory;

// Has the helper process start a program for the server, with arguments and answers passed through
// shared memory. SpawnByHelper fills all five blocks before it posts the mailslot message, then
// polls the first byte of "cmdline0" until the helper clears it. It then reads the process id,
// opens the process, writes "OK" back and waits for a second clearing.
constexpr std::size_t kSmallBlock = 1024;

std::optional<NamedSharedMemory> Block(const std::string& folder, const char* name,
                                       std::size_t size, const std::string& text) {
  std::optional<NamedSharedMemory> block = NamedSharedMemory::Create(folder, name, size);
  if (block) std::memcpy(block->data(), text.data(), std::min(text.size(), size - 1));
  return block;
}

// Waits, within the bound, until the helper has cleared the first byte.
bool AwaitCleared(const NamedSharedMemory& cmdline) {
  for (int waited = 0; waited < kHelperAnswerMs; ++waited) {
    if (cmdline.Flag() == '\0') return true;
    Sleep(1);
  }
  return false;
}

}  // namespace

bool SpawnByHelper(CgiRun& run, const std::string& shell, const std::string& commandLine,
                   const std::string& folder, PROCESS_INFORMATION* info) {
  *info = PROCESS_INFORMATION{};
  const std::optional<std::string> channel = win32::HelperFolder(run.r.settings.ProfileName);
  // The longest command line taken is 1023 characters, which leaves one byte of the block for its
  // zero.
  if (!channel || commandLine.size() >= kSmallBlock) return false;
  std::optional<NamedSharedMemory> cmdline =
      Block(*channel, "cmdline0", kSmallBlock, commandLine);
  const std::optional<NamedSharedMemory> tmpdir = Block(*channel, "tmpdir0", kSmallBlock, folder);
  const std::optional<NamedSharedMemory> processId =
      Block(*channel, "processId0", kSmallBlock, std::to_string(run.r.slot));
  const std::optional<NamedSharedMemory> env =
      Block(*channel, "env0", kHelperEnvSize, BuildHelperEnv(run.environment));
  const std::optional<NamedSharedMemory> cmdname = Block(*channel, "cmdname0", kSmallBlock, shell);
  if (!cmdline || !tmpdir || !processId || !env || !cmdname) return false;
  if (!win32::WriteMailslot(*channel, "helper", "NT")) return false;
  if (!AwaitCleared(*cmdline)) {
    run.LogError("Warning: the CGI helper did not answer within %d ms\r\n", kHelperAnswerMs);
    return false;
  }
  // "processId0" goes out with the slot number and comes back with the started program's id, or
  // with -1, which fails the start.
  if (std::strncmp(processId->data(), "-1", 2) == 0) return false;
  const DWORD pid = static_cast<DWORD>(std::strtoul(processId->data(), nullptr, 10));
  info->hProcess = OpenProcess(PROCESS_ALL_ACCESS, TRUE, pid);
  info->dwProcessId = pid;
  // A process that cannot be opened does not fail the start: the helper still gets its "OK", and
  // the caller gets true with a null handle and the id.
  if (info->hProcess == nullptr) {
    run.LogError("OpenProcess (id=%u) failed with errorcode = %d\r\n", pid,
                 static_cast<int>(GetLastError()));
  }
  // The 'K' is written before the 'O', so that whoever sees the 'O' in the watched byte finds the
  // 'K' already there.
  cmdline->data()[1] = 'K';
  cmdline->SetFlag('O');
  AwaitCleared(*cmdline);
  return true;
}

}  // namespace dynamic
