// The command-line table, the profile-name check and the mutex name.
#include "shell/command_line.h"

#include "platform/win32/text_cp932.h"

namespace shell {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, bool isNT) {
  CommandLine line{kDefaultProfile, false};
  if (arguments.size() == 1) {
    if (!arguments[0].empty() && arguments[0][0] == '-') {
      line.ServiceMode = true;
    } else {
      line.ProfileName = arguments[0];
    }
  } else if (arguments.size() >= 2) {
    line.ServiceMode = true;
    const std::string& first = arguments[0];
    if (first.empty()) {
      // An empty first word keeps the default profile.
    } else if (first[0] == '-') {
      line.ProfileName = arguments[1];
    } else {
      line.ProfileName = first;
    }
  }
  if (!isNT) line.ServiceMode = false;
  return line;
}

bool IsUsableProfileName(std::string_view name, bool cp932) {
  if (name.empty() || name.size() > kMaxProfileName) return false;
  if (name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  // Trail bytes are never '.', '/' or control bytes; only '\' needs the character scan.
  if (cp932) return cp932::Find(name, '\\') == std::string_view::npos;
  return name.find('\\') == std::string_view::npos;
}

std::string MutexName(const std::string& profile, bool serviceMode) {
  return (serviceMode ? "VondrelSvc" : "Vondrel") + profile;
}

}  // namespace shell
