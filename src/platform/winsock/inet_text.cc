// inet_addr and inet_ntoa: dotted address texts as WinSock reads and writes them.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/win32/thread.h"
#include "platform/winsock/winsock.h"

namespace {

// One part of a dotted address: decimal, octal after a leading 0, hexadecimal after 0x. Moves
// *cp past it; false when there is no digit or the value exceeds 32 bits.
bool ParsePart(const char** cp, std::uint64_t* value) {
  const char* p = *cp;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  unsigned base = 10;
  if (*p == '0') {
    base = 8;
    ++p;
    if (*p == 'x' || *p == 'X') {
      base = 16;
      ++p;
    }
  }
  std::uint64_t v = 0;
  for (;; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    unsigned digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      break;
    }
    if (digit >= base) return false;  // 8 or 9 in an octal part
    v = v * base + digit;
    if (v > 0xffffffffu) return false;
  }
  *value = v;
  *cp = p;
  return true;
}

}  // namespace

std::uint32_t inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  // Windows XP and earlier read an empty text as the any-address.
  if (*cp == '\0') return INADDR_ANY;
  std::uint64_t parts[4];
  int count = 0;
  for (;;) {
    if (!ParsePart(&cp, &parts[count])) return INADDR_NONE;
    ++count;
    if (*cp != '.') break;
    if (count == 4) return INADDR_NONE;
    ++cp;
  }
  // The BSD parser stops at a blank and ignores the rest: "1.2.3.4 junk" is 1.2.3.4.
  if (*cp != '\0' && !std::isspace(static_cast<unsigned char>(*cp))) return INADDR_NONE;
  // The last part fills the bytes the earlier ones leave: a.b.c.d, a.b.c (16 bits),
  // a.b (24 bits), a (32 bits).
  std::uint64_t host = parts[count - 1];
  if (host > (0xffffffffu >> (8 * (count - 1)))) return INADDR_NONE;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xff) return INADDR_NONE;
    host |= parts[i] << (8 * (3 - i));
  }
  return htonl(static_cast<std::uint32_t>(host));
}

namespace {
thread_local char ntoaText[16];
// A thread kept for the next CreateThread keeps no address of the last function it ran.
const bool ntoaTextResets =
    (win32::RegisterThreadResetHook([] { std::memset(ntoaText, 0, sizeof ntoaText); }), true);
}  // namespace

char* inet_ntoa(in_addr in) {
  char* text = ntoaText;
  const auto* b = reinterpret_cast<const unsigned char*>(&in.s_addr);
  std::snprintf(text, sizeof ntoaText, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}
