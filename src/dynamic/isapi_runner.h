// isapiOut: runs an ISAPI extension for one request. The library is loaded for this request
// (with its filter notifications, when it exports them), its control block filled from the
// run's CGI variables and request body, and HttpExtensionProc run on a thread of its own while
// the connection thread watches the client and the time-out in rounds of half a second. The
// extension writes through its callbacks, into file 1 when the output is buffered (sent once it
// ends) or straight to the client. An extension runs inside the server's process: one that
// crashes takes the server with it. One past its time-out, or whose client has gone, cannot be
// stopped safely: it is abandoned (its later callbacks answer FALSE and touch nothing), keeps
// its CPU until it returns, and its library stays loaded until then.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiRun;

// The library of a script path: the path cut at the first blank after ".dll" or ".DLL".
std::string IsapiLibraryPath(const std::string& scriptPath);

// Entered with EnvLock held; leaves it. `input` is the request body's file, `written` file 1.
// 0 after a run (the answer is out and logged), -1 after a load or start failure (the buffered
// error answer is out; with streamed output the caller answers).
int isapiOut(CgiRun& run, HANDLE input, HANDLE written);

}  // namespace dynamic
