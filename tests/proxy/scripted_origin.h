// An origin server for the proxy's fetch tests on 127.0.0.1 (a free port): each connection
// reads one request's header block, then plays the script: sends its pieces, pausing where
// told, and closes or holds the connection open until the origin is destroyed. It keeps the
// requests it read and tells when the proxy closed a held connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace proxytest {

struct OriginStep {
  std::string bytes;  // sent as they stand
  int pauseMs = 0;    // waited before they go
};

struct OriginScript {
  std::vector<OriginStep> steps;
  bool hold = false;  // after the steps, keep the connection until the proxy closes it
};

class ScriptedOrigin {
 public:
  explicit ScriptedOrigin(OriginScript script);
  ~ScriptedOrigin();
  ScriptedOrigin(const ScriptedOrigin&) = delete;
  ScriptedOrigin& operator=(const ScriptedOrigin&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> Requests();
  // Whether the proxy closed a connection the script held.
  bool ProxyClosed() const { return proxyClosed_; }
  // ProxyClosed after at most `ms`: the origin sees the close a moment after the proxy makes it.
  bool AwaitProxyClosed(int ms) const;

 private:
  void Serve();
  void Play(int fd);

  const OriginScript script_;
  std::uint16_t port_ = 0;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> proxyClosed_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A listener on 127.0.0.1 (a free port) that accepts no one, its queue filled, so that a
// connect to it waits for an answer that does not come.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  int fd_ = -1;
  std::vector<int> queued_;
};

}  // namespace proxytest
