// inet_addr with the quirks of WinSock's BSD parser, and inet_ntoa's per-thread buffer.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/winsock/winsock.h"

namespace {

TEST(InetAddrTest, ReadsTheDottedFormsAsWinsockDoes) {
  struct Case {
    const char* text;
    std::uint32_t host;  // expected value in host byte order
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7f000001},
      {"192.168.1.20", 0xc0a80114},
      {"0.0.0.0", 0},
      {"", INADDR_ANY},                        // Windows XP: empty is the any-address
      {"255.255.255.255", INADDR_NONE},        // valid, and the same value as a failure
      {"4294967295", INADDR_NONE},
      {"10.1", 0x0a000001},                    // the last part fills the remaining bytes
      {"10.1.2", 0x0a010002},
      {"1.2.65535", 0x0102ffff},
      {"1.16777215", 0x01ffffff},
      {"3232235796", 0xc0a80114},
      {"0x7f.1", 0x7f000001},                  // hexadecimal
      {"0X7F.0.0.0x1", 0x7f000001},
      {"0177.0.0.01", 0x7f000001},             // octal
      {"010.010.010.010", 0x08080808},
      {"1.2.3.4 trailing words", 0x01020304},  // the rest after a blank is ignored
      {"1.2.3.4\t", 0x01020304},
      {"08.1.1.1", INADDR_NONE},               // 8 is no octal digit
      {"1.2.3.256", INADDR_NONE},
      {"256.1.1.1", INADDR_NONE},
      {"1.2.65536", INADDR_NONE},
      {"1.16777216", INADDR_NONE},
      {"4294967296", INADDR_NONE},
      {"99999999999999999999", INADDR_NONE},
      {"1.2.3.4x", INADDR_NONE},
      {" 1.2.3.4", INADDR_NONE},
      {"1.2.3.", INADDR_NONE},
      {"1..2.3", INADDR_NONE},
      {".1.2.3", INADDR_NONE},
      {"1.2.3.4.5", INADDR_NONE},
      {"*.*.*.*", INADDR_NONE},
      {"-1", INADDR_NONE},
      {"0x1g", INADDR_NONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ntohl(inet_addr(c.text)), c.host) << '"' << c.text << '"';
  }
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  // Compared with -1 as Windows code does.
  EXPECT_TRUE(inet_addr("bad") == static_cast<std::uint32_t>(-1));
}

TEST(InetNtoaTest, WritesDottedTextInABufferPerThread) {
  in_addr a = {htonl(0x7f000001)};
  const char* mine = inet_ntoa(a);
  EXPECT_STREQ(mine, "127.0.0.1");
  std::string other;
  std::thread([&] { other = inet_ntoa(in_addr{htonl(0xffffffff)}); }).join();
  EXPECT_EQ(other, "255.255.255.255");
  EXPECT_STREQ(mine, "127.0.0.1");
  EXPECT_STREQ(inet_ntoa(in_addr{0}), "0.0.0.0");
}

}  // namespace
