// The body of a page with includes: the page is read line by line, its text sent as it stands
// and each directive replaced by what it stands for: another page (#include, processed in turn,
// to a bounded depth), a file's date or size (#flastmod, #fsize), a variable (#echo), or nothing
// (#config, #set), or a program's output (#exec, and an #include of a Perl script: see
// ssi_exec.h). Directives are found by the words they contain, not by a grammar; a comment
// that is no directive is sent as it is.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"
#include "server/request.h"

namespace dynamic {

// Includes nest this deep at most; a deeper one gives the error text instead of the page.
inline constexpr int kIncludeDepthMax = 16;

// Sends the body of the request's page (r.filePath, r.url, the query), open as `file` and
// modified at `modified` (seconds since 1970), after its header went out; in chunks when the
// connection's Chunked is set; nothing for HEAD, whose directives still run. The number of bytes
// the page produced.
std::int64_t ssiOut(server::Request& r, HANDLE file, std::int64_t modified);

}  // namespace dynamic
