// The Open Log dialog's choice and the viewer's start.
#include "shell/log_viewer.h"

#include "platform/win32/command_line.h"
#include "platform/owl/win_styles.h"
#include "platform/win32/process.h"

namespace shell {

// Prepares the Open Log dialog and starts the viewer on a file. OpenLogDialogChoice derives folder
// and filter from the access log's path alone, without touching the disk. StartLogViewer takes its
// words from ViewerArguments and hands them on as an argument array.
OpenLogChoice OpenLogDialogChoice(const std::string& logPathCommon, const std::string& documentRoot) {
  const std::size_t slash = logPathCommon.rfind('/');
  if (slash == std::string::npos) return {documentRoot, "Log files (*.log)|*.log|"};
  OpenLogChoice choice;
  choice.initialDir = slash == 0 ? "/" : logPathCommon.substr(0, slash);
  // Only a dot of the file's own name starts an extension: "/var/log.d/access" has none.
  const std::size_t dot = logPathCommon.rfind('.');
  if (dot == std::string::npos || dot < slash) {
    choice.filter = "Log Files (*)|*|";
  } else {
    // The last dot counts, so "/logs/access.log.1" gives the filter "*.1".
    const std::string extension = logPathCommon.substr(dot + 1);
    choice.filter = "Log Files (*." + extension + ")|*." + extension + "|";
  }
  return choice;
}

std::vector<std::string> ViewerArguments(const std::string& logViewer, const std::string& file) {
  std::vector<std::string> words = win32::SplitCommandLine(logViewer);
  // Added after the split, so a file name with blanks stays one argument.
  words.push_back(file);
  return words;
}

bool StartLogViewer(const std::string& logViewer, const std::string& file, HANDLE token) {
  const std::vector<std::string> words = ViewerArguments(logViewer, file);
  if (words.size() < 2) return false;  // no viewer configured
  // argv only borrows the characters held by words, so words must stay alive and unchanged until
  // the process is created. The closing null marks the array's end.
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP;
  const BOOL started =
      token != nullptr
          ? CreateProcessAsUser(token, nullptr, argv.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                &startup, &process)
          : CreateProcess(nullptr, argv.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &process);
  if (!started) return false;
  // Closing the handles does not end the viewer; it runs on by itself, and nobody waits for it.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace shell
