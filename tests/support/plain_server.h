// The settings a test of the running server starts from: the HTTP server on the test's port
// serving its document root, with a short keep-alive wait and, when a fixture asks, the access
// log and the answer's HTTP version; then what the fixture adds to every start of its tests,
// then what one test changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/settings.h"

namespace testsupport {

class PlainServer {
 public:
  using Change = std::function<void(shell::Settings&)>;

  // The change for one start. It reads the fields below when it runs, not when it is made.
  Change Plain(Change more = nullptr) const;

 protected:
  std::uint16_t port_ = 0;
  std::string root_;         // the document root
  int keepAlive_ = 50;       // KeepAliveTimeout, in the server's ticks
  int httpVersion_ = 0;      // HttpVersionHttp, when not 0
  std::string accessLog_;    // the access log, switched on, when not empty
  Change fixture_;           // the fixture's own lines for every start
};

}  // namespace testsupport
