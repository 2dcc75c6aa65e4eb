// What a name stands for on the file system, for telling whether two names reach the same file:
// the file's identity (on Win32 the volume serial number and the file index that
// GetFileInformationByHandle gives), its kind and its number of names, and the name a link
// leads to. Names are as Linux takes them (os_path.h makes them from the system's ANSI paths).
// Linux: lstat, stat, readlink and realpath.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace win32 {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { kFile, kFolder, kLink, kOther };

struct FileFacts {
  FileIdentity id;
  FileKind kind = FileKind::kOther;
  std::uint64_t links = 0;  // the names the file has
  std::int64_t size = 0;    // in bytes
};

// The name itself (a link is a link). Null when nothing stands there or it cannot be looked at.
std::optional<FileFacts> LookAtName(const std::string& osPath);
// What the name leads to, every link followed.
std::optional<FileFacts> LookThroughName(const std::string& osPath);
// The name that the links of the last part of `osPath` lead to (a relative link read from the
// link's folder), or `osPath` itself when it is no link. Null for a loop of links or a link that
// cannot be read.
std::optional<std::string> FollowFinalLinks(const std::string& osPath);
// The absolute name of what `osPath` reaches, every link of every part resolved. Null when some
// part does not exist or cannot be resolved.
std::optional<std::string> ResolvedName(const std::string& osPath);

}  // namespace win32
