// The library's copies of its log paths and SOCKS users, under one lock.
#include "libs/torlan/library_state.h"

#include <mutex>

namespace torlan {
namespace {

// Destroyed when the library is unloaded, so a new load starts with nothing set.
std::mutex stateLock;
LogFiles logFiles;
SocksAuth socksAuth;

}  // namespace

std::optional<std::string> PathFrom(const char* path) {
  if (path == nullptr) return std::nullopt;
  return std::string(path);
}

void UpdateLogFiles(const std::function<void(LogFiles& files)>& update) {
  std::lock_guard<std::mutex> lock(stateLock);
  update(logFiles);
}

LogFiles CurrentLogFiles() {
  std::lock_guard<std::mutex> lock(stateLock);
  return logFiles;
}

void ReplaceSocksAuth(SocksAuth auth) {
  SocksAuth old;
  {
    std::lock_guard<std::mutex> lock(stateLock);
    old = std::move(socksAuth);
    socksAuth = std::move(auth);
  }
  // The old table is freed here, outside the lock.
}

void ClearSocksAuth() { ReplaceSocksAuth(SocksAuth{}); }

SocksAuth CurrentSocksAuth() {
  std::lock_guard<std::mutex> lock(stateLock);
  return socksAuth;
}

}  // namespace torlan
