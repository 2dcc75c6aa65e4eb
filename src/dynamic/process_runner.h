// spawnProcess: starts the program of one run, waits for it in rounds of a second, sends its
// output while it runs unless the output is to be buffered, and ends it together with everything
// it started when the client goes away. The program runs from its argument array in its own
// process group, with the request body as its standard input, its output file as its standard
// output, the run's console (or nothing) as its standard error, its own environment block and
// the script's folder; in service mode with a CGI account, as that account. There is no time
// limit on a program: one that hangs keeps its client waiting until the client leaves.
#pragma once

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiRun;

// The result when the process could not be made and no error code says why.
inline constexpr DWORD kNoProcess = static_cast<DWORD>(-99);

// Entered with the environment block set; holds EnvLock (run.envLock) only across an ISAPI
// extension's whole call and the helper's exchange, and leaves it as soon as the process exists;
// a program it starts itself starts without it. 0 when the program ran, a Win32 error code when
// a file or the process could not be made, kNoProcess without a code. In streaming mode the
// answer is complete (and logged) when it returns.
DWORD spawnProcess(CgiRun& run);

}  // namespace dynamic
