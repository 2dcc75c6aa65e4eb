// The proxy library as the program loads it: found by its Windows name, the version, the
// setters keeping copies of their own under a lock, a fresh state after unloading, the exports
// it does not have yet, and the broken fixture libraries for the server's start tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/torlan/torlan_api.h"
#include "platform/win32/dynamic_library.h"
#include "sandbox.h"

namespace {

using StateFn = int (*)(char* buffer, int size);
using CallCountFn = int (*)();

// The proxy's operations, which the broken copies of the library lack.
constexpr const char* kProxyOperations[] = {"UseCacheFile", "MakeCacheFile", "FTP", "GateWay"};

class TorlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibrary(torlan::kLibraryName);
    ASSERT_NE(library_, nullptr) << win32::LastLibraryError();
    state_ = win32::GetProcAddressAs<StateFn>(library_, "torlanStateForTest");
    ASSERT_NE(state_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }

  template <typename Fn>
  Fn Export(const char* name) {
    Fn fn = win32::GetProcAddressAs<Fn>(library_, name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // One snapshot per call, however other threads change the state meanwhile.
  std::string State() {
    std::string text(4096, '\0');
    int size;
    while ((size = state_(text.data(), static_cast<int>(text.size()))) >=
           static_cast<int>(text.size())) {
      text.assign(size + 1, '\0');
    }
    text.resize(size);
    return text;
  }

  HMODULE library_ = nullptr;
  StateFn state_ = nullptr;
};

TEST_F(TorlanTest, LoadsByItsWindowsNameWithTheVersionAndTheSetters) {
  EXPECT_EQ(win32::LibraryPath("torlan.dll"), testsupport::BinaryDir() + "/libtorlan.so");
  auto version = Export<torlan::GetDLLVersionFn>("GetDLLVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(0), 1370);
  for (const char* name : {"setErrorLogFile", "setProxyLogFile", "setCacheLogFile",
                           "setSocksLogFile", "setSocksAuth", "freeSocksAuth", "setSocketCalls",
                           "Connect", "setGatewayCalls"}) {
    EXPECT_NE(GetProcAddress(library_, name), nullptr) << name;
  }
  for (const char* name : kProxyOperations) EXPECT_NE(GetProcAddress(library_, name), nullptr) << name;
  EXPECT_EQ(State(), "error\ngateway\ntrace\nproxy\ncache\nsocks\nsocks.flags=0\n")
      << "a fresh load has every log off";
}

// Without the program's socket calls the tunnel cannot work on the program's sockets: it fails
// (the program answers 500) rather than take the number for a descriptor of its own.
TEST_F(TorlanTest, ConnectFailsUntilTheSocketCallsAreHandedOver) {
  auto connect = Export<torlan::ConnectFn>("Connect");
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect(7, "CONNECT 127.0.0.1:443 HTTP/1.1\r\n\r\n", 0, "", 0, "443"),
            torlan::kConnectFailed);
}

// Likewise the gateways: without the program's calls no listener opens and no thread starts.
TEST_F(TorlanTest, GateWayFailsUntilTheGatewayCallsAreHandedOver) {
  auto gateway = Export<torlan::GateWayFn>("GateWay");
  ASSERT_NE(gateway, nullptr);
  SOCKET listening = 5;
  EXPECT_EQ(gateway(0, "127.0.0.1", 1080, &listening, "socks.target", "", 1080, torlan::kGatewaySocks,
                    0, nullptr, 1, "127.0.0.1", "", "/", 300),
            nullptr);
  EXPECT_EQ(listening, INVALID_SOCKET);
}

TEST_F(TorlanTest, SettersKeepCopiesAndANullPathSwitchesALogOff) {
  auto setError = Export<torlan::SetErrorLogFileFn>("setErrorLogFile");
  auto setProxy = Export<torlan::SetProxyLogFileFn>("setProxyLogFile");
  auto setCache = Export<torlan::SetCacheLogFileFn>("setCacheLogFile");
  auto setSocks = Export<torlan::SetSocksLogFileFn>("setSocksLogFile");
  ASSERT_TRUE(setError && setProxy && setCache && setSocks);

  char error[64] = "/logs/error.log";
  char gateway[64] = "/logs/gateway.log";
  char cache[64] = "/logs/cache.log";
  setError(error, gateway, nullptr);
  setProxy(error, "/logs/proxy.log");
  setCache(error, cache);
  setSocks(error, "");
  std::strcpy(error, "overwritten");
  std::strcpy(gateway, "overwritten");
  std::strcpy(cache, "overwritten");
  EXPECT_EQ(State(),
            "error=/logs/error.log\ngateway=/logs/gateway.log\ntrace\nproxy=/logs/proxy.log\n"
            "cache=/logs/cache.log\nsocks=\nsocks.flags=0\n");

  // Error log switched off by the last setter; the others keep theirs.
  setCache(nullptr, nullptr);
  EXPECT_EQ(State(),
            "error\ngateway=/logs/gateway.log\ntrace\nproxy=/logs/proxy.log\ncache\nsocks=\n"
            "socks.flags=0\n");
}

TEST_F(TorlanTest, SocksUsersAreCopiedUntilFreed) {
  auto setAuth = Export<torlan::SetSocksAuthFn>("setSocksAuth");
  auto freeAuth = Export<torlan::FreeSocksAuthFn>("freeSocksAuth");
  ASSERT_TRUE(setAuth && freeAuth);
  std::vector<std::string> users = {"alice", "bob"}, hashes = {"xyHash", "*"},
                           hosts = {"127.0.0.1", "10.0.0.0/8 192.168.1.1"};
  std::vector<const char*> u, h, a;
  for (int i = 0; i < 2; ++i) {
    u.push_back(users[i].c_str());
    h.push_back(hashes[i].c_str());
    a.push_back(hosts[i].c_str());
  }
  setAuth(2, torlan::kSocksV4 | torlan::kSocksV5, u.data(), h.data(), a.data());
  users.assign(2, "gone");  // the caller's texts go away
  hashes.clear();
  hosts.clear();
  const std::string base = "error\ngateway\ntrace\nproxy\ncache\nsocks\n";
  EXPECT_EQ(State(), base +
                         "socks.flags=3\nsocks.user=alice\txyHash\t127.0.0.1\n"
                         "socks.user=bob\t*\t10.0.0.0/8 192.168.1.1\n");

  // A second table replaces the first; missing arrays and entries read as empty texts.
  const char* oneUser[] = {nullptr};
  setAuth(1, torlan::kSocksTrace, oneUser, nullptr, nullptr);
  EXPECT_EQ(State(), base + "socks.flags=4\nsocks.user=\t\t\n");
  setAuth(-5, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(State(), base + "socks.flags=1\n");

  freeAuth();
  EXPECT_EQ(State(), base + "socks.flags=0\n");
  freeAuth();  // twice is harmless, as at a stop after the log page freed it
  EXPECT_EQ(State(), base + "socks.flags=0\n");
}

TEST_F(TorlanTest, ConcurrentSettersNeverTearWhatTheLibraryHolds) {
  auto setError = Export<torlan::SetErrorLogFileFn>("setErrorLogFile");
  auto setAuth = Export<torlan::SetSocksAuthFn>("setSocksAuth");
  auto freeAuth = Export<torlan::FreeSocksAuthFn>("freeSocksAuth");
  ASSERT_TRUE(setError && setAuth && freeAuth);
  // Long paths, so that a torn copy could not pass for either value.
  const std::string a(300, 'a'), b(300, 'b');
  const char* users[] = {"u1", "u2", "u3"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string& path = (i + t) % 2 ? a : b;
        setError(path.c_str(), path.c_str(), nullptr);
        if (i % 3 == 0) setAuth(3, 1, users, users, users);
        if (i % 7 == 0) freeAuth();
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      std::string state = State();
      bool fine = state.find("error=" + a + "\ngateway=" + a + "\n") == 0 ||
                  state.find("error=" + b + "\ngateway=" + b + "\n") == 0 ||
                  state.find("error\ngateway\n") == 0;
      std::size_t rows = 0;
      for (std::size_t p = 0; (p = state.find("socks.user=", p)) != std::string::npos; ++p) ++rows;
      if (!fine || (rows != 0 && rows != 3)) ++torn;
    }
  });
  for (std::thread& thread : threads) thread.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  freeAuth();
}

TEST_F(TorlanTest, UnloadingForgetsEverything) {
  auto setProxy = Export<torlan::SetProxyLogFileFn>("setProxyLogFile");
  ASSERT_NE(setProxy, nullptr);
  setProxy("/e", "/p");
  ASSERT_TRUE(FreeLibrary(library_));
  SetUp();
  EXPECT_EQ(State(), "error\ngateway\ntrace\nproxy\ncache\nsocks\nsocks.flags=0\n");
}

TEST(TorlanFixtureTest, BrokenLibrariesMissWhatTheirNamesSay) {
  struct Case {
    const char* file;
    int version;  // 0: no GetDLLVersion
    bool socksAuth;
  } cases[] = {
      {"libtorlan_no_version.so", 0, true},
      {"libtorlan_old_version.so", 1369, true},
      {"libtorlan_no_socks_auth.so", 1370, false},
  };
  for (const Case& c : cases) {
    win32::SetLibraryPathForTest(torlan::kLibraryName, testsupport::BinaryDir() + "/" + c.file);
    HMODULE library = LoadLibrary("torlan.dll");
    ASSERT_NE(library, nullptr) << c.file << ": " << win32::LastLibraryError();
    auto version = win32::GetProcAddressAs<torlan::GetDLLVersionFn>(library, "GetDLLVersion");
    EXPECT_EQ(version != nullptr, c.version != 0) << c.file;
    if (version != nullptr) {
      EXPECT_EQ(version(0), c.version) << c.file;
    }
    for (const char* name :
         {"setErrorLogFile", "setProxyLogFile", "setCacheLogFile", "setSocksLogFile"}) {
      EXPECT_NE(GetProcAddress(library, name), nullptr) << c.file << " " << name;
    }
    for (const char* name : {"setSocksAuth", "freeSocksAuth"}) {
      EXPECT_EQ(GetProcAddress(library, name) != nullptr, c.socksAuth) << c.file << " " << name;
    }
    for (const char* name : kProxyOperations) EXPECT_EQ(GetProcAddress(library, name), nullptr);
    auto calls = win32::GetProcAddressAs<CallCountFn>(library, "FixtureCallCount");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), version != nullptr ? 1 : 0) << "only GetDLLVersion was called";
    EXPECT_TRUE(FreeLibrary(library));
  }
  win32::SetLibraryPathForTest(torlan::kLibraryName, std::nullopt);
}

}  // namespace
