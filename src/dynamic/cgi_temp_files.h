// The temporary files of one program run, in the process's private folder (mode 0700, made for
// this process alone: no other user can see, plant or replace a name in it): the request body
// (stdin), the program's output as it writes it (1), the finished output (stdout), the output
// while buffered processing reads it (.cgitmp), and the run's standard error (err, the console
// of that run). The names carry the slot, and the profile unless it is "default". All of them
// are removed when the run ends, whatever path it took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiTempNames {
  std::string input;    // stdin
  std::string written;  // 1
  std::string output;   // stdout
  std::string reading;  // .cgitmp
  std::string errors;   // err
};

// "<folder>/stdin.3", "<folder>/1.3", "<folder>/stdout.3", "<folder>/.cgitmp.3", "<folder>/err.3"
// for the profile "default"; "<folder>/test.stdin.3", ..., "<folder>/.test.cgitmp.3" for "test".
CgiTempNames MakeCgiTempNames(const std::string& folder, const std::string& profile, int slot);

// The folder of the temporary files; none when the private folder cannot be made. A run's names
// made from it are handed to CgiTempFiles, which makes the folder again when it is gone.
std::optional<std::string> GetCgiTempDir();

// Deletes a temporary file, also while a program that the run started (and that left a process
// behind) still holds it open. ERROR_SUCCESS, or why the name could not be removed
// (ERROR_FILE_NOT_FOUND when there was none, ERROR_PATH_NOT_FOUND when the folder is gone).
DWORD RemoveTempFile(const std::string& name);

// Up to `size` bytes of an open file from where it stands, in `out` (fewer when it ends sooner);
// false when a read fails, with what was read before in `out`.
bool ReadWhole(HANDLE file, std::int64_t size, std::string& out);

// Owns a run's names: the files a crashed or earlier run left under them go at the start, and
// every one of them goes at the end.
class CgiTempFiles {
 public:
  explicit CgiTempFiles(CgiTempNames names);
  ~CgiTempFiles();
  CgiTempFiles(const CgiTempFiles&) = delete;
  CgiTempFiles& operator=(const CgiTempFiles&) = delete;

  const CgiTempNames& names() const { return names_; }

 private:
  void RemoveAll();
  CgiTempNames names_;
};

}  // namespace dynamic
