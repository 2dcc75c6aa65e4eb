// The texts of program runs: the pages of the answers a run gives instead of the program's
// output (in English and Japanese, code page 932 on the wire), and the status texts shown while a
// run goes on.
#pragma once

#include "shell/local_text.h"

namespace dynamic::texts {

using shell::LocalText;
using shell::WireText;

// The dispatcher's answers.
extern const WireText kScriptNotFound;
extern const WireText kScriptDeviceName;
extern const WireText kCannotCreateStdin;
extern const WireText kCannotExec;  // streaming ("... CGI"; Japanese as the buffered one)

// Buffered output's answers.
extern const WireText kCannotRenameWritten;
extern const WireText kCannotRenameOutput;
extern const WireText kCannotExecBuffered;  // "... CGI " with its blank
extern const WireText kOutputNotFound;
extern const WireText kOutputNotReadable;
extern const WireText kOutputDetail;        // "(stdout or a file named \"stdout\")", both languages
extern const WireText kOutputSizeUnknown;
extern const WireText kErrorCodeDetail;     // " with errorcode = %d"
extern const WireText kNoOutput;
extern const WireText kNoErrorOutput;       // "(none)"
extern const WireText kImageMapNoUrl;
extern const WireText kContentTypeTooLong;
extern const WireText kNoContentType;
extern const WireText kNoBodyStart;
extern const WireText kInvalidStatus;  // a Status that begins with no code from 100 to 599

// Status texts.
extern const LocalText kCgiProcessing;
extern const LocalText kSsiProcessing;
extern const LocalText kCreatingProcess;
extern const LocalText kWaitingForProcess;
extern const LocalText kCreateProcessFailed;
extern const LocalText kProcessFinished;

}  // namespace dynamic::texts
