// Stand-ins for the two C run-time services behind the password hashes: the random numbers of a
// fresh salt (rand() seeded by time on Windows; getrandom here) and crypt(3) (crypt_r here, since
// connection threads check passwords at the same time and crypt's result buffer is shared).
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

// Fills the buffer from the kernel's random source (getrandom, retried when interrupted).
// False when no random bytes could be had.
bool RandomBytes(void* buffer, std::size_t size);

// crypt_r(password, setting) with its own work area. libcrypt answers a setting it cannot use with
// a failure token that begins with '*' and never equals a real hash; that token is returned as is.
std::string Crypt(const std::string& password, const std::string& setting);

}  // namespace win32
