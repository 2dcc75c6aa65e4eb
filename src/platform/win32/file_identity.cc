// The identity of names: lstat, stat, readlink and realpath through the sys table.
#include "platform/win32/file_identity.h"

#include <sys/stat.h>

#include <climits>

#include <vector>

#include "platform/win32/sys.h"

namespace win32 {
namespace {

// As many links as Linux follows in one path before it gives ELOOP.
constexpr int kLinksMax = 40;

FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  // An inode number is unique only within its device, so the identity needs both.
  facts.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  facts.kind = S_ISREG(st.st_mode)   ? FileKind::kFile
               : S_ISDIR(st.st_mode) ? FileKind::kFolder
               : S_ISLNK(st.st_mode) ? FileKind::kLink
                                     : FileKind::kOther;
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.size = static_cast<std::int64_t>(st.st_size);
  return facts;
}

}  // namespace

std::optional<FileFacts> LookAtName(const std::string& osPath) {
  struct stat st;
  if (osPath.empty() || sys::calls.lstat(osPath.c_str(), &st) != 0) return std::nullopt;
  return FactsOf(st);
}

// A link whose target is missing gives nullopt here, while LookAtName still reports it as kLink.
std::optional<FileFacts> LookThroughName(const std::string& osPath) {
  struct stat st;
  if (osPath.empty() || sys::calls.stat(osPath.c_str(), &st) != 0) return std::nullopt;
  return FactsOf(st);
}

std::optional<std::string> FollowFinalLinks(const std::string& osPath) {
  std::string path = osPath;
  std::vector<char> target(4096);
  // The bound is inclusive: a chain of 40 links is followed in rounds 0 to 39, and round 40 finds
  // its end. A 41st link leaves the loop with nullopt.
  for (int followed = 0; followed <= kLinksMax; ++followed) {
    struct stat st;
    // A failed lstat also ends the search, so a dangling link yields the name of its missing
    // target.
    if (sys::calls.lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    const ssize_t n = sys::calls.readlink(path.c_str(), target.data(), target.size());
    // readlink adds no zero and cuts a long target silently, so a full buffer counts as failure:
    // 4095 bytes is the longest target accepted. Refusing n <= 0 also keeps front() valid.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    if (to.front() == '/') {
      path = to;
    } else {
      // The slash is kept: "/a/b" leading to "c" becomes "/a/c", and a plain "b" becomes "c".
      const std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ResolvedName(const std::string& osPath) {
  // realpath requires a caller's buffer to hold at least PATH_MAX bytes.
  char resolved[PATH_MAX];
  if (osPath.empty() || sys::calls.realpath(osPath.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace win32
