// The settings a test of the running server starts from.
#include "plain_server.h"

namespace testsupport {

PlainServer::Change PlainServer::Plain(Change more) const {
  return [this, more](shell::Settings& s) {
    s.HTTPServer = 1;
    s.ServerPort = port_;
    s.KeepAliveTimeout = keepAlive_;
    s.DocumentRoot = root_;
    if (httpVersion_ != 0) s.HttpVersionHttp = httpVersion_;
    if (!accessLog_.empty()) {
      s.Log = 1;
      s.LogPathCommon = accessLog_;
    }
    if (fixture_) fixture_(s);
    if (more) more(s);
  };
}

}  // namespace testsupport
