// The origin of the proxy fuzz target: a listener on an address of its own in 127.1.0.0/16 for
// each input, whose connections get the input's script. The origin reads the request head (or
// waits a moment for it, so that it is never silent for long), sends the script's pieces with a
// pause at each "~~pause~~" (half a second at most in all) and closes. One thread of the process
// plays every connection, one after the other: a thread per input or per connection would use
// up thread ids fast, and AddressSanitizer's leak check loses sight of a thread whose id an
// ended server thread had before it (it does not see the server's non-blocking joins).
#pragma once

#include <string>

namespace fuzztest {

class FuzzOrigin {
 public:
  explicit FuzzOrigin(std::string script);
  // Waits until the connection being played (if any) has been closed.
  ~FuzzOrigin();
  FuzzOrigin(const FuzzOrigin&) = delete;
  FuzzOrigin& operator=(const FuzzOrigin&) = delete;

  bool Listening() const { return fd_ >= 0; }
  // "address:port", as a URL names it.
  const std::string& Address() const { return address_; }
  // Whether, within `ms`, no connection is being played and none waits to be.
  bool Settle(int ms);

 private:
  int fd_ = -1;
  std::string address_;
};

}  // namespace fuzztest
