// SystemLoaderEnvironment and the PATH lookup, over the kernel layer's calls.
#include "shell/loader_environment.h"

#include <vector>

#include "platform/win32/environment_block.h"
#include "platform/win32/files.h"
#include "platform/win32/os_info.h"

namespace shell {
namespace {

// Gathers the loader's facts about the running system into one LoaderEnvironment.
// SystemLoaderEnvironment copies what its caller knows, asks the kernel layer for the names and
// the current folder, and has FindProgramOnPath search for perl. A name whose call fails is left
// without a value instead of stopping the start.
std::optional<std::string> NameOf(BOOL (*call)(char*, DWORD*)) {
  char buffer[256];
  DWORD size = sizeof buffer;
  if (!call(buffer, &size)) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

std::string FindProgramOnPath(const std::string& program) {
  std::vector<char> path(4096);
  DWORD length = GetEnvironmentVariable("PATH", path.data(), static_cast<DWORD>(path.size()));
  // A result that reaches the buffer's size is the size needed, terminator included, so the text
  // is fetched again into a buffer of that size.
  if (length >= path.size()) {
    path.resize(length);
    length = GetEnvironmentVariable("PATH", path.data(), static_cast<DWORD>(path.size()));
  }
  // Zero means PATH is unset or empty; a length still too large means it grew between the two
  // calls. Either way nothing is found.
  if (length == 0 || length >= path.size()) return "";
  std::string folders(path.data(), length);
  std::size_t start = 0;
  // The bound includes the end itself: after "/usr/bin:" start is 9, the text's size, where substr
  // gives an empty last entry. The break below ends the loop.
  while (start <= folders.size()) {
    std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos
                                                                          : colon - start);
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
      DWORD attributes = GetFileAttributes(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

LoaderEnvironment SystemLoaderEnvironment(const std::string& profile, bool japaneseSystem,
                                          bool isNT3) {
  LoaderEnvironment env;
  env.ProfileName = profile;
  env.JapaneseSystem = japaneseSystem;
  env.IsNT3 = isNT3;
  env.ComputerName = NameOf(GetComputerName);
  env.LoginName = NameOf(GetUserName);
  char folder[4096];
  DWORD length = GetCurrentDirectory(sizeof folder, folder);
  // On failure, or for a path that does not fit, CurrentDirectory keeps its initial value.
  if (length > 0 && length < sizeof folder) env.CurrentDirectory.assign(folder, length);
  // No service start-up desktop exists here.
  env.Desktop = "";
  std::string perl = FindProgramOnPath("perl");
  env.PerlProgram = perl.empty() ? "perl" : perl;
  env.SetCurrentDirectory = [](const std::string& path) { SetCurrentDirectory(path.c_str()); };
  return env;
}

}  // namespace shell
