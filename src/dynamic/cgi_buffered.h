// Buffered output: a program's output processed once the program has ended. The output is
// checked strictly (an output that cannot become an answer, or a Status that is none, gives a
// 500 page that shows it, escaped) and sent whole: a head of the status (the program's Status or
// "HTTP/" line, 302 for a Location made absolute, "200 Document follows"), the server's own
// lines, the program's header block line by line, and the body, chunked for a kept HTTP/1.1
// connection (also when it is empty, unless the status has no body). An image map's "URL: "
// line becomes a 302 that the error answer sends.
#pragma once

#include "platform/win32/win_types.h"

namespace dynamic {

struct CgiRun;

// After spawnProcess returned `started` (0 when the program ran): cgiOut's result, 0 when the
// answer went out, else the status of an answer left in the request.
int ProcessBufferedOutput(CgiRun& run, DWORD started);

}  // namespace dynamic
