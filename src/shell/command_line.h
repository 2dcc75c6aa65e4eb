// The command line of the program: which profile it serves and whether it runs as the service,
// the check that a profile name is safe to use as a registry key name and a lock-file name, and
// the name of the single-instance mutex of a profile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct CommandLine {
  std::string ProfileName;
  bool ServiceMode = false;
  bool operator==(const CommandLine&) const = default;
};

// The profile when the command line names none.
inline constexpr char kDefaultProfile[] = "default";
// A profile name is held in a buffer of 64 bytes.
inline constexpr std::size_t kMaxProfileName = 63;

// arguments: the words after the program's own. A switch is a word that begins with '-'; any
// second word asks for service mode, which only the NT family has.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, bool isNT);

// A name that becomes a key below SOFTWARE\Vondrel and a lock file: 1 to 63 bytes, without '/',
// '\', "..", or a control character. With cp932 a trail byte 0x5C belongs to its character and is
// no '\'.
bool IsUsableProfileName(std::string_view name, bool cp932);

// "VondrelSvc<profile>" for the service, "Vondrel<profile>" for the desktop copy: the two never
// see each other.
std::string MutexName(const std::string& profile, bool serviceMode);

}  // namespace shell
