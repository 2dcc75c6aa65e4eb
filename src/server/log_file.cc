// The open-append-close of one log entry, with the retry while another writer holds the file.
#include "server/log_file.h"

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "server/server_timing.h"

namespace server {

void AppendLogEntry(const std::string& path, std::initializer_list<std::string_view> parts) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 1;; ++attempt) {
    file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt >= kLogOpenAttempts) return;
    Sleep(Timing().logOpenRetryMs);
  }
  LONG high = 0;
  SetFilePointer(file, 0, &high, FILE_END);
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    DWORD written = 0;
    WriteFile(file, part.data(), static_cast<DWORD>(part.size()), &written, nullptr);
  }
  CloseHandle(file);
}

}  // namespace server
