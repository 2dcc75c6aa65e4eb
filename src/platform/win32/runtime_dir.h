// The runtime folder that holds the lock files of named mutexes and names the semaphores of named
// events: $VONDREL_RUN when set, else $XDG_RUNTIME_DIR/vondrel, else /tmp/vondrel-<uid>. It is
// created with mode 0700 when missing; inside it, each process has a private folder for its
// temporary files (what GetTempPath gives on Win32). Linux: mkdir, lstat, geteuid, getpid.
#pragma once

#include <optional>
#include <string>

namespace win32 {

// The folder without a trailing '/', created when missing. Null with the last error set when it
// cannot be made, or when /tmp/vondrel-<uid> is not a private folder of ours (someone else made
// it, or it is a link): its lock files could then be held by another user.
std::optional<std::string> RuntimeDirectory();

// The temporary folder of this process, "<runtime folder>/tmp.<pid>", created with mode 0700 when
// missing: a name made in it can neither be seen nor be replaced by a link from another program
// or user, and two processes never share one. Null with the last error set when it cannot be
// made, or when what stands there is not a private folder of ours (a link, a folder of another
// user, a folder others may enter).
std::optional<std::string> PrivateTempDirectory();
// PrivateTempDirectory as last found, without looking at the folder again while the environment
// names the same runtime folder: for a file made there per request. A caller whose file cannot
// be made because the folder is gone calls PrivateTempDirectory, which makes it again.
std::optional<std::string> KnownPrivateTempDirectory();

// Whether an object name, as handed to Linux (converted from the ANSI code page already, so a
// Shift_JIS trail byte 0x5C is no longer a byte of its own), may become one file name in that
// folder: not empty, at most 200 bytes, no '/', '\\' or control characters, not "." or "..".
bool IsValidObjectName(const char* name);

}  // namespace win32
