// The unit's folder, its text and its atomic write.
#include "libs/quelda/service_unit.h"

#include <cerrno>
#include <cstdlib>

#include "platform/win32/os_files.h"
#include "platform/win32/os_programs.h"

namespace quelda {
namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// One word in double quotes: systemd takes '\' and '"' as escapes inside, "%" as a specifier
// and "$" as a variable, so none of them can change what runs.
std::string Quoted(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string UnitFolder() {
  const char* folder = NonEmptyEnv("VONDREL_UNIT_DIR");
  return folder != nullptr ? folder : "/etc/systemd/system";
}

std::string UnitPath() { return UnitFolder() + "/" + kUnitName; }

std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < command.size()) {
    const std::size_t end = command.find(' ', at);
    const std::string word = command.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

std::vector<std::string> ServiceEnvironment() {
  std::vector<std::string> entries;
  if (const char* store = NonEmptyEnv("VONDREL_HKLM")) entries.push_back(std::string("VONDREL_HKLM=") + store);
  // The folder of the named events and locks, so that the service and a removal started from a
  // desktop copy share the terminate event.
  const std::string run = win32::os::RuntimeFolder();
  if (!run.empty()) entries.push_back("VONDREL_RUN=" + run);
  return entries;
}

std::string UnitText(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
  std::string exec;
  for (const std::string& word : words) exec += (exec.empty() ? "" : " ") + Quoted(word);
  std::string text =
      "[Unit]\n"
      "Description=VONDREL HTTP server and proxy\n"
      "After=network.target\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "ExecStart=" + exec + "\n"
      // A stop reaches the service program alone first, which stops the server in order; the
      // rest of the group is killed only when the stop's time is up.
      "KillMode=mixed\n"
      "TimeoutStopSec=30\n";
  for (const std::string& entry : environment) text += "Environment=" + Quoted(entry) + "\n";
  text +=
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}

bool WriteUnitFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  win32::os::RemoveFile(temporary);
  int file = -1;
  if (win32::os::CreateNewFile(temporary, 0644, &file) != 0) return false;
  bool written = win32::os::WriteAt(file, text.data(), text.size(), 0) == 0;
  // A write that fails only at the close leaves a unit that is not whole.
  if (win32::os::CloseFile(file) != 0) written = false;
  if (written && win32::os::Rename(temporary, path) == 0) return true;
  win32::os::RemoveFile(temporary);
  return false;
}

}  // namespace quelda
