// An #exec of a page with includes, and an #include that names a Perl script: the command's
// program runs as a CGI run does (its own environment block with the page's variables, its
// temporary files, its process group ended and reaped, EnvLock and with SingleCGI ExecLock),
// and its output becomes part of the page. It runs only with CGI switched on and for an
// extension that a program association lets run under a CGI alias (an #exec cmd without an
// extension counts as "exe"). An #exec cmd is a shell command: /bin/sh runs it. An #exec cgi is
// a program: it runs from its words, its query as its arguments or QUERY_STRING, never through
// a shell. With WaitSSIFin Off the output streams into the page while the program runs; with it
// On it is read once the program ended, in lines, a cgi's header block dropped except a
// Location line, which becomes a link. An extension's library (with UseISAPI) is loaded by the
// ISAPI runner instead, also for an #exec cmd (whose arguments, joined by '+', are its query),
// and writes into the page through its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace server {
struct Request;
}

namespace dynamic {

// What the page gives the run.
struct SsiExecPage {
  std::string path;  // the page's file
  std::string url;
  std::int64_t modified = 0;
  std::string timeFormat;
};

struct SsiExecResult {
  // The bytes of output the page got while the program streamed.
  std::int64_t streamed = 0;
  // Sending to the client failed.
  bool sendFailed = false;
  // The finished output could not be read: the directive's text stands in the page instead.
  bool sendDirective = false;
};

// Runs `command` (the directive's value): an #exec cgi (or an executed #include) with `cgi`,
// else an #exec cmd. An #exec cgi's query replaces *query, the page's query from then on.
// `produce` sends and counts a line of finished output; false once sending failed.
SsiExecResult RunSsiExec(server::Request& r, const SsiExecPage& page, std::string command,
                         bool cgi, std::string* query,
                         const std::function<bool(std::string_view)>& produce);

}  // namespace dynamic
