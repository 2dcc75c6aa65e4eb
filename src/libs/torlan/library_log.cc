// The library's own lines in the program's logs, each appended whole in one write.
#include "libs/torlan/library_log.h"

#include "platform/win32/os_files.h"

namespace torlan {

void AppendLogLine(const std::optional<std::string>& path, std::string_view line) {
  if (!path || path->empty() || line.empty()) return;
  win32::os::AppendToFile(*path, line.data(), line.size(), true, 0644);
}

}  // namespace torlan
