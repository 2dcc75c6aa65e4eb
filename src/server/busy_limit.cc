// The per-client download limit: whether the URL counts as a download (its extension and file
// size), and how many slots the same client already uses for it.
#include "server/busy_limit.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/win32/critical_section.h"
#include "platform/win32/files.h"
#include "server/ansi_scan.h"
#include "server/client_connection.h"
#include "server/http_window.h"
#include "server/server_locks.h"
#include "server/url_mapping.h"

namespace server {
namespace {

// The file's size, -1 when it cannot be opened (missing, a folder, not a regular file). A failed
// GetFileSize gives 4294967295 or more, which the caller treats as too large anyway.
std::int64_t FileSize(const std::string& path) {
  HANDLE file = CreateFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  return (static_cast<std::int64_t>(high) << 32) | low;
}

bool CountsAsDownload(const shell::Settings& s, const ClientConnection& c, std::string_view url,
                      std::string_view extension) {
  const AnsiScan scan;
  // The extension arrives lower-cased; the list may be written in any case.
  if (scan.LowerAscii(s.SimultaneousExtension).find(extension) == std::string::npos) return false;
  std::string path;
  MapUrlToPath(url, path, nullptr, s, c.request.VHostIndex);
  if (path.empty()) return false;
  const std::int64_t size = FileSize(path);
  if (size < 0 || size >= 0xFFFFFFFFLL) return false;
  return size / 1024 >= static_cast<std::int64_t>(s.SimultaneousMinSize);
}

}  // namespace

bool CheckBusyLimit(httpWindow& w, int slot, std::string_view url, std::string_view extension) {
  const shell::Settings& s = w.settings();
  ClientConnection& own = *w.conn[slot];
  own.SetBusyUrl(url);
  if (!CountsAsDownload(s, own, url, extension)) return false;

  const AnsiScan scan;
  const bool sameFile = s.SimultaneousFile != 0;
  const std::string lowerUrl = sameFile ? scan.LowerAscii(url) : std::string();
  const std::size_t slots = std::min(w.conn.size(), static_cast<std::size_t>(std::max(w.MaxThread, 0)));
  std::int64_t count = 1;
  for (std::size_t i = 0; i < slots; ++i) {
    if (static_cast<int>(i) == slot) continue;
    win32::CriticalSectionLock lock(&SlotLock);
    const ClientConnection* other = w.conn[i];
    if (other == nullptr || other->link.RemoteAddr != own.link.RemoteAddr) continue;
    if (sameFile && scan.LowerAscii(other->BusyUrlCopy()) != lowerUrl) continue;
    if (++count > static_cast<std::int64_t>(s.SimultaneousMax)) return true;
  }
  return count > static_cast<std::int64_t>(s.SimultaneousMax);
}

}  // namespace server
