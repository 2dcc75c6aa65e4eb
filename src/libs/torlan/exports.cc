// The exports of libtorlan.so that the server's start and the log page call: the version, the
// log paths and the SOCKS users, each copied into the library's own state.
#include <cstring>
#include <string>
#include <type_traits>

#include "libs/torlan/library_state.h"
#include "libs/torlan/torlan_exports.h"

// Copies the caller's C strings into the library's shared state and keeps none of its own here.
// The log setters build their new paths first and hand UpdateLogFiles a callback that moves them
// in, while the SOCKS setter fills a whole SocksAuth before handing it over. torlanStateForTest
// reads both back as text. The assertions stop the build when an export's signature differs from
// the function pointer type declared for it.
static_assert(std::is_same_v<decltype(&GetDLLVersion), torlan::GetDLLVersionFn>);
static_assert(std::is_same_v<decltype(&setErrorLogFile), torlan::SetErrorLogFileFn>);
static_assert(std::is_same_v<decltype(&setProxyLogFile), torlan::SetProxyLogFileFn>);
static_assert(std::is_same_v<decltype(&setCacheLogFile), torlan::SetCacheLogFileFn>);
static_assert(std::is_same_v<decltype(&setSocksLogFile), torlan::SetSocksLogFileFn>);
static_assert(std::is_same_v<decltype(&setSocksAuth), torlan::SetSocksAuthFn>);
static_assert(std::is_same_v<decltype(&freeSocksAuth), torlan::FreeSocksAuthFn>);

using torlan::LogFiles;
using torlan::PathFrom;

int GetDLLVersion(int) { return torlan::kVersion; }

void setErrorLogFile(const char* errorLog, const char* gatewayLog, const char* traceLog) {
  auto error = PathFrom(errorLog), gateway = PathFrom(gatewayLog), trace = PathFrom(traceLog);
  // The callback captures the locals by reference and moves out of them, so it has to run before
  // UpdateLogFiles returns, and no more than once.
  torlan::UpdateLogFiles([&](LogFiles& files) {
    files.error = std::move(error);
    files.gateway = std::move(gateway);
    files.trace = std::move(trace);
  });
}

namespace {

// The error log and one other log, set together.
void SetWithErrorLog(const char* errorLog, const char* otherLog,
                     std::optional<std::string> LogFiles::*other) {
  auto error = PathFrom(errorLog), path = PathFrom(otherLog);
  torlan::UpdateLogFiles([&](LogFiles& files) {
    files.error = std::move(error);
    // `other` selects the field, which lets three setters share this code. Each of them overwrites
    // the error path too, so the last setter called decides it.
    files.*other = std::move(path);
  });
}

}  // namespace

void setProxyLogFile(const char* errorLog, const char* proxyLog) {
  SetWithErrorLog(errorLog, proxyLog, &LogFiles::proxy);
}

void setCacheLogFile(const char* errorLog, const char* cacheLog) {
  SetWithErrorLog(errorLog, cacheLog, &LogFiles::cache);
}

void setSocksLogFile(const char* errorLog, const char* socksLog) {
  SetWithErrorLog(errorLog, socksLog, &LogFiles::socks);
}

void setSocksAuth(int count, int flags, const char* const* users, const char* const* passwordHashes,
                  const char* const* hosts) {
  // A null array or null element becomes "", so the row stays and its name, hash and hosts still
  // match by index.
  auto entry = [](const char* const* array, int i) -> std::string {
    return array != nullptr && array[i] != nullptr ? array[i] : "";
  };
  torlan::SocksAuth auth;
  auth.flags = flags;
  // With a count of zero or less the list stays empty, but it is still handed over with its flags.
  for (int i = 0; i < count; ++i) {
    auth.users.push_back({entry(users, i), entry(passwordHashes, i), entry(hosts, i)});
  }
  torlan::ReplaceSocksAuth(std::move(auth));
}

void freeSocksAuth(void) { torlan::ClearSocksAuth(); }

int torlanStateForTest(char* buffer, int size) {
  LogFiles files = torlan::CurrentLogFiles();
  torlan::SocksAuth auth = torlan::CurrentSocksAuth();
  std::string text;
  auto path = [&text](const char* name, const std::optional<std::string>& value) {
    text += name;
    // An unset path prints as "proxy" alone, one set to an empty string as "proxy=".
    if (value) text += "=" + *value;
    text += "\n";
  };
  path("error", files.error);
  path("gateway", files.gateway);
  path("trace", files.trace);
  path("proxy", files.proxy);
  path("cache", files.cache);
  path("socks", files.socks);
  text += "socks.flags=" + std::to_string(auth.flags) + "\n";
  for (const torlan::SocksUser& user : auth.users) {
    text += "socks.user=" + user.name + "\t" + user.passwordHash + "\t" + user.hosts + "\n";
  }
  if (buffer != nullptr && size > 0) {
    // One byte is kept for the terminator: with size 10 and 10 bytes of text, 9 are copied and
    // buffer[9] ends the string.
    std::size_t n = text.size() < static_cast<std::size_t>(size) ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  // The full length is returned even when the text was cut or no buffer given, so a caller can ask
  // first and then allocate one byte more.
  return static_cast<int>(text.size());
}
