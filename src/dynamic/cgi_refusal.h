// What a run refuses of a program's output: header lines that would split at the client, and an
// output that cannot become an answer, which gets a 500 page that says why, with what the
// program wrote (escaped) or its standard error as the detail. The page is left in the request
// for the error answer to send.
#pragma once

#include <string>
#include <string_view>

#include "shell/local_text.h"

namespace dynamic {

struct CgiRun;

// Sets the 500 page ("Server Error") and notes it in the run; the status.
int RefuseOutput(CgiRun& run, const shell::WireText& message, std::string_view detail = {});

// The beginning of an output as the page shows it.
std::string ShownOutput(const CgiRun& run, std::string_view output);

// An output that never finished its header block (or is empty): no output at all, its standard
// error as the detail; no Content-Type and no blank line; a blank line missing.
int RefuseUnfinishedOutput(CgiRun& run, std::string_view output);

// The program's header block as it goes out (CleanHeaderBlock); each line left out for a CR
// inside it gets an error-log line naming the program.
std::string CleanProgramBlock(const CgiRun& run, std::string_view block);

// A Status that is no status: the page, and an error-log line naming the program.
int RefuseStatus(CgiRun& run, std::string_view value);

}  // namespace dynamic
