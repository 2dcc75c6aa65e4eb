// SpawnByHelper: one program start handed to the CGI helper program through its profile's
// mailslot and the five named blocks, and the started program opened by its id. Both waits for
// the helper are bounded, and a helper that is not there (no reader at the mailslot: killed, or
// never started) fails the start at once, so a missing helper never holds EnvLock.
#pragma once

#include <string>

#include "platform/win32/process.h"

namespace dynamic {

struct CgiRun;

// How long the server waits for each of the helper's two answers.
inline constexpr int kHelperAnswerMs = 10000;

// The command line is the helper's (platform/win32/helper_command.h); `shell` names the shell
// for a page's #exec cmd, else empty. On success `info` holds the program's handle and id (no
// thread handle).
bool SpawnByHelper(CgiRun& run, const std::string& shell, const std::string& commandLine,
                   const std::string& folder, PROCESS_INFORMATION* info);

}  // namespace dynamic
