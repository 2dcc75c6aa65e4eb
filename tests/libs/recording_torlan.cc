// A proxy library that records the calls of the Log page, for its tests: each export appends its
// name and arguments ("-" for a null path) as one line; RecordedCalls copies the lines out and
// clears them. Built with RECORDING_TORLAN_NO_SOCKS_LOG it has no setSocksLogFile.
#include <cstring>
#include <mutex>
#include <string>

#include "libs/torlan/torlan_exports.h"

namespace {

std::mutex lock;
std::string calls;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock);
  calls += line + "\n";
}

std::string P(const char* path) { return path != nullptr ? path : "-"; }

}  // namespace

TORLAN_EXPORT int RecordedCalls(char* buffer, int size) {
  std::lock_guard<std::mutex> hold(lock);
  const int length = static_cast<int>(calls.size());
  if (buffer != nullptr && size > 0) {
    const std::size_t n = calls.size() < static_cast<std::size_t>(size) ? calls.size() : size - 1;
    std::memcpy(buffer, calls.data(), n);
    buffer[n] = '\0';
    calls.clear();
  }
  return length;
}

int GetDLLVersion(int) { return 1370; }
void setErrorLogFile(const char* error, const char* gateway, const char* trace) {
  Record("setErrorLogFile " + P(error) + " " + P(gateway) + " " + P(trace));
}
void setProxyLogFile(const char* error, const char* proxy) { Record("setProxyLogFile " + P(error) + " " + P(proxy)); }
void setCacheLogFile(const char* error, const char* cache) { Record("setCacheLogFile " + P(error) + " " + P(cache)); }
#ifndef RECORDING_TORLAN_NO_SOCKS_LOG
void setSocksLogFile(const char* error, const char* socks) { Record("setSocksLogFile " + P(error) + " " + P(socks)); }
#endif
void setSocksAuth(int count, int flags, const char* const* users, const char* const* hashes, const char* const* hosts) {
  std::string line = "setSocksAuth " + std::to_string(count) + " " + std::to_string(flags);
  for (int i = 0; i < count; ++i) line += std::string(" ") + users[i] + "/" + hashes[i] + "/" + hosts[i];
  Record(line);
}
void freeSocksAuth(void) { Record("freeSocksAuth"); }
