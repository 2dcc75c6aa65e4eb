// The account a child process runs under (the CGI account of a service), held as a token
// handle as LogonUser's result is, closed with CloseHandle and handed to CreateProcessAsUser.
// Linux: getpwnam_r and getgrouplist; the child takes the account's user id, group id and
// supplementary groups, which only a server running as root can give it. No password is asked
// for or kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/kernel_object.h"  // CloseHandle, GetLastError
#include "platform/win32/win_types.h"

namespace win32 {

struct Account {
  std::string name;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups, the primary group among them
};

// A token for the account of that name (UTF-8, as the system's user database has it), or null
// with ERROR_LOGON_FAILURE when there is no such account.
HANDLE LogonAccount(const char* name);

// The account behind a token handle; null with ERROR_INVALID_HANDLE for anything else.
std::shared_ptr<const Account> LookupAccountToken(HANDLE token);

// Gives an open file to the token's account (its owner and group become the account's), so that
// a program running under the account may open it by name as well: FALSE with
// ERROR_INVALID_HANDLE for a handle that is not a file or a token that is none, and with
// ERROR_ACCESS_DENIED unless this process runs as root.
BOOL GiveFileToAccount(HANDLE file, HANDLE token);

}  // namespace win32
