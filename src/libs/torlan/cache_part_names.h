// The names under which a cache copy whose length nobody knows beforehand is written until it is
// whole: "<folder>/.~<pid in hex>-<serial in hex>~<name>", in the folder of the copy it becomes
// by a rename at its end. The serial tells apart the writers of one process (the library's ftp
// copies take the client's socket, so that the program can name their parts). UseCacheFile
// never gives a name that starts with a dot, so a reader never opens a copy being written or one
// a crash cut short; the maintenance pass never counts
// such a file and removes it once its writer is gone (another process, or this one's earlier
// run). Shared by the library, which writes ftp copies so, and the program, which writes http
// copies through MakeCacheFile and maintains the cache.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace torlan {

inline constexpr std::string_view kCachePartMark = ".~";

// The part name of `name` for the writer `serial` of the process `pid`.
inline std::string CachePartName(std::string_view name, int pid, std::uint64_t serial) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  char token[48];
  const int n = std::snprintf(token, sizeof token, "%x-%llx~", static_cast<unsigned>(pid),
                              static_cast<unsigned long long>(serial));
  std::string part(name.substr(0, base));
  part += kCachePartMark;
  part.append(token, static_cast<std::size_t>(n));
  part += name.substr(base);
  return part;
}

// Whether the last segment of `path` is a part name; *pid gets its writer's process.
inline bool IsCachePartName(std::string_view path, int* pid = nullptr) {
  const std::size_t slash = path.rfind('/');
  std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (base.substr(0, kCachePartMark.size()) != kCachePartMark) return false;
  base.remove_prefix(kCachePartMark.size());
  const std::size_t dash = base.find('-');
  const std::size_t tilde = base.find('~');
  if (dash == 0 || dash == std::string_view::npos || tilde == std::string_view::npos ||
      dash > tilde || tilde + 1 >= base.size()) {
    return false;
  }
  unsigned value = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    const int digit = ascii::HexValue(base[i]);
    if (digit < 0 || value > 0x0fffffffu) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  if (pid != nullptr) *pid = static_cast<int>(value);
  return true;
}

// The name a part name becomes when its copy is whole ("" for a name that is no part name).
inline std::string CacheFinalName(std::string_view part) {
  if (!IsCachePartName(part)) return "";
  const std::size_t slash = part.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t tilde = part.find('~', base + kCachePartMark.size());
  return std::string(part.substr(0, base)) + std::string(part.substr(tilde + 1));
}

}  // namespace torlan
