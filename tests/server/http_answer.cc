// Reading HTTP answers in the server tests.
#include "http_answer.h"

#include <gtest/gtest.h>

namespace servertest {

// Cuts answers apart at their CRLF marks and reads them from a connection. ExchangeWith reads
// until the close, while ReadAnswer takes the header first and then asks only for the bytes its
// length names, as a kept-alive connection does not end.
std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string HeaderOf(const std::string& answer, const std::string& name) {
  const std::size_t at = answer.find("\r\n" + name + ": ");
  // A match beyond the blank line belongs to the body.
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  // The 4 covers the leading CRLF and the ": ".
  const std::size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

std::string BodyOf(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string ReadHeader(RawClient& client, int timeoutMs) {
  std::string header;
  while (!header.ends_with("\r\n\r\n")) {
    // One byte at a time, so that no body byte is taken along with the header.
    const std::string more = client.Receive(1, timeoutMs);
    if (more.empty()) break;
    header += more;
  }
  return header;
}

std::string ReadAnswer(RawClient& client, int timeoutMs) {
  std::string answer = ReadHeader(client, timeoutMs);
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  const std::string length = HeaderOf(answer, "Content-Length");
  const std::size_t total = end + 4 + (length.empty() ? 0 : std::stoul(length));
  if (answer.size() < total) answer += client.Receive(total - answer.size(), timeoutMs);
  return answer;
}

std::string ExchangeWith(std::uint16_t port, const std::string& request, int timeoutMs) {
  RawClient client(port);
  EXPECT_TRUE(client.Send(request));
  std::string answer;
  EXPECT_TRUE(client.ReadUntilClosed(&answer, timeoutMs)) << request;
  return answer;
}

}  // namespace servertest
