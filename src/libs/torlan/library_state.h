// What the program hands the proxy library: the log paths and the SOCKS users. The library
// keeps its own copies under one lock, so a setter on one thread never tears what another
// thread of the library reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torlan {

// A path that is not set switches its log off.
struct LogFiles {
  std::optional<std::string> error;
  std::optional<std::string> gateway;
  std::optional<std::string> trace;
  std::optional<std::string> proxy;
  std::optional<std::string> cache;
  std::optional<std::string> socks;
};

struct SocksUser {
  std::string name;
  std::string passwordHash;
  std::string hosts;  // the addresses the user may come from
};

struct SocksAuth {
  int flags = 0;  // kSocksV4 | kSocksV5 | kSocksTrace
  std::vector<SocksUser> users;
};

// A null path gives an unset one.
std::optional<std::string> PathFrom(const char* path);

// Changes the log files under the lock, all of one call's paths at once.
void UpdateLogFiles(const std::function<void(LogFiles& files)>& update);
LogFiles CurrentLogFiles();

void ReplaceSocksAuth(SocksAuth auth);
void ClearSocksAuth();
SocksAuth CurrentSocksAuth();

}  // namespace torlan
