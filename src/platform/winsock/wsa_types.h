// The WinSock 1.1 records (in_addr, sockaddr, sockaddr_in, hostent, linger) and the SOCKET handle
// type. The records live in namespace wsa and winsock.h brings them into the global namespace:
// the layer's own Linux-facing files see glibc's records of the same names, and two different
// classes called ::sockaddr_in in one program would break the one-definition rule.
#pragma once

#include <cstdint>

// A socket number of the layer, never a Linux descriptor (see socket_table.h). 32 bits wide, as
// in WinSock 1.1, so "%u" and "%d" print it.
using SOCKET = unsigned int;
inline constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~0u);
inline constexpr int SOCKET_ERROR = -1;

// close() takes a Linux descriptor: given a SOCKET it would close whatever descriptor has that
// number. A socket is closed with closesocket; this overload makes close(socket) an error.
int close(SOCKET socket) = delete;

namespace wsa {

// An IPv4 address in network byte order. WinSock's S_un union is left out: s_addr is the one
// spelling the system's code uses.
struct in_addr {
  std::uint32_t s_addr;
};

struct sockaddr {
  std::uint16_t sa_family;
  char sa_data[14];
};

// 16 bytes, laid out as on Windows and as glibc's, so that it converts by copying.
struct sockaddr_in {
  std::int16_t sin_family;
  std::uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

// A host entry as gethostbyname and gethostbyaddr give it. h_addr_list holds pointers to 4-byte
// addresses in network byte order and ends with a null pointer, as h_aliases does.
struct hostent {
  char* h_name;
  char** h_aliases;
  std::int16_t h_addrtype;
  std::int16_t h_length;
  char** h_addr_list;
};

struct linger {
  std::uint16_t l_onoff;
  std::uint16_t l_linger;  // seconds
};

// WinSock's fd_set: a count and an array of socket numbers, not a bit map, so a socket number of
// any size fits. winsock.h names it fd_set and gives the FD_* operations over it.
inline constexpr unsigned kFdSetSize = 64;
struct FdSet {
  unsigned fd_count;
  SOCKET fd_array[kFdSetSize];
};

}  // namespace wsa
