// Open Log and the log viewer: the file dialog's initial folder and filter from the access log's
// path, and the viewer program started on a file from an argument array (the viewer's own words,
// then the file as one argument), never through a shell.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win_types.h"

namespace shell {

struct OpenLogChoice {
  std::string initialDir;
  std::string filter;  // "desc|pattern|"
};

// With a folder in the path: that folder ("/" for a file in the root) and the filter of the file
// name's extension ("Log Files (*.acc)|*.acc|"), or of every file when the name has none. Without
// one: the document root and "Log files (*.log)|*.log|".
OpenLogChoice OpenLogDialogChoice(const std::string& logPathCommon, const std::string& documentRoot);

// The viewer's words as its command line gives them, then the file.
std::vector<std::string> ViewerArguments(const std::string& logViewer, const std::string& file);

// Starts the viewer on the file, as the account of `token` when one is given; nothing is reported
// when it cannot start. True when it started.
bool StartLogViewer(const std::string& logViewer, const std::string& file, HANDLE token);

}  // namespace shell
