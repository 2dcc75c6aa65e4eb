// Reading an HTTP answer the way the server tests check it: its status line, one header value,
// its body; one answer off a kept-alive connection by its Content-Length; one request on a
// connection of its own.
#pragma once

#include <cstdint>
#include <string>

#include "raw_peer.h"

namespace servertest {

std::string StatusLine(const std::string& answer);
// The value of the first line named `name` (exactly that spelling) in the header block; "" when
// there is none.
std::string HeaderOf(const std::string& answer, const std::string& name);
std::string BodyOf(const std::string& answer);
// The header block of one answer, up to its blank line (all that came when it does not end).
std::string ReadHeader(RawClient& client, int timeoutMs = 5000);
// One answer: its header, then as many bytes as its Content-Length says (none without one).
std::string ReadAnswer(RawClient& client, int timeoutMs = 5000);
// Sends the request on a connection of its own and reads until the server closes it.
std::string ExchangeWith(std::uint16_t port, const std::string& request, int timeoutMs = 5000);

}  // namespace servertest
