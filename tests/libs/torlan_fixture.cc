// Broken proxy libraries for the tests of the server's start: one source built several times.
//   TORLAN_FIXTURE_VERSION       the answer of GetDLLVersion; without it there is no such export
//   TORLAN_FIXTURE_NO_SOCKS_AUTH no setSocksAuth and no freeSocksAuth
// Each export counts its calls; FixtureCallCount() tells how many there were, so a test sees
// whether the program called anything of a library it should leave alone.
#include <atomic>

#include "libs/torlan/torlan_exports.h"

namespace {
std::atomic<int> calls{0};
}

TORLAN_EXPORT int FixtureCallCount() { return calls.load(); }

#ifdef TORLAN_FIXTURE_VERSION
int GetDLLVersion(int) {
  ++calls;
  return TORLAN_FIXTURE_VERSION;
}
#endif

void setErrorLogFile(const char*, const char*, const char*) { ++calls; }
void setProxyLogFile(const char*, const char*) { ++calls; }
void setCacheLogFile(const char*, const char*) { ++calls; }
void setSocksLogFile(const char*, const char*) { ++calls; }

#ifndef TORLAN_FIXTURE_NO_SOCKS_AUTH
void setSocksAuth(int, int, const char* const*, const char* const*, const char* const*) { ++calls; }
void freeSocksAuth(void) { ++calls; }
#endif
