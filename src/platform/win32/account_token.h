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

}  // namespace win32
