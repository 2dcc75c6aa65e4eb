// Programs and accounts by the names Linux takes, for the service library, which links none of
// our code: the program exports these calls to it (exported_layer.list), as it does the file calls.
// Linux: posix_spawn and waitpid, fork, setsid and execve for a daemon, getpwnam_r, readlink of
// /proc/self/exe, symlink.
#pragma once

#include <string>
#include <vector>

namespace win32::os {

// Runs a program (argv[0] an absolute path) with its output to /dev/null and waits for it: its
// exit status, or -1 when it could not be started or was killed.
int RunProgram(const std::vector<std::string>& argv);
// Starts a program as a service manager would: in a session of its own, with /dev/null for its
// standard files, no other descriptor, every signal at its default, "/" as its folder and this
// environment ("NAME=value" entries) alone. Does not wait for it; false when it cannot start.
bool StartDaemon(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
// Whether the system's user database knows the account.
bool AccountExists(const std::string& name);
// The folder of the running executable (/proc/self/exe), without a trailing '/'.
std::string ExecutableFolder();
// 0 or the errno.
int MakeSymbolicLink(const std::string& target, const std::string& link);
// The runtime folder of the kernel layer's locks and events, as this process finds it.
std::string RuntimeFolder();

}  // namespace win32::os
