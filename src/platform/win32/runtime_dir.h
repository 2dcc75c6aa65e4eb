// The runtime folder that holds the lock files of named mutexes and names the semaphores of named
// events: $VONDREL_RUN when set, else $XDG_RUNTIME_DIR/vondrel, else /tmp/vondrel-<uid>. It is
// created with mode 0700 when missing. Linux: mkdir, lstat, geteuid.
#pragma once

#include <optional>
#include <string>

namespace win32 {

// The folder without a trailing '/', created when missing. Null with the last error set when it
// cannot be made, or when /tmp/vondrel-<uid> is not a private folder of ours (someone else made
// it, or it is a link): its lock files could then be held by another user.
std::optional<std::string> RuntimeDirectory();

// Whether an object name, as handed to Linux (converted from the ANSI code page already, so a
// Shift_JIS trail byte 0x5C is no longer a byte of its own), may become one file name in that
// folder: not empty, at most 200 bytes, no '/', '\\' or control characters, not "." or "..".
bool IsValidObjectName(const char* name);

}  // namespace win32
