// FindFirstFile / FindNextFile / FindClose: the whole listing is read, filtered and sorted when
// it is opened, so the handle holds no descriptor and a folder changed meanwhile never shows a
// half-read state.
#include "platform/win32/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/kernel_object.h"
#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/time_zone.h"
#include "platform/win32/win32_errors.h"
#include "text/ascii.h"

namespace win32 {
namespace {

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATA> entries) : entries_(std::move(entries)) {}

  // The entry after the one handed out last; false when none is left.
  bool Next(WIN32_FIND_DATA* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= entries_.size()) return false;
    *data = entries_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<WIN32_FIND_DATA> entries_;
  std::size_t next_ = 0;
};

// '*' matches any run of bytes; everything else matches itself.
bool MatchStars(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// As Windows matches names: a final ".*" may also match nothing at all.
bool NameMatches(std::string_view pattern, std::string_view name) {
  if (MatchStars(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         MatchStars(pattern.substr(0, pattern.size() - 2), name);
}

// The entry for a file or folder named `name` (ANSI), or none for anything else.
std::optional<WIN32_FIND_DATA> EntryOf(std::string_view name, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
  if (name.empty() || name.size() >= MAX_PATH) return std::nullopt;
  WIN32_FIND_DATA data{};
  data.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if ((st.st_mode & 0222) == 0) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (data.dwFileAttributes == 0) data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  data.ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data.ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data.ftCreationTime = data.ftLastWriteTime;
  std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::memcpy(data.cFileName, name.data(), name.size());
  return data;
}

// The order of a listing: letters compared in upper case, as NTFS keeps its folders, and ties
// (names differing in case only) by their bytes.
bool ListedBefore(const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
  std::string_view x(a.cFileName), y(b.cFileName);
  auto upper = [](char l, char r) {
    return static_cast<unsigned char>(ascii::Upper(l)) < static_cast<unsigned char>(ascii::Upper(r));
  };
  if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), upper)) return true;
  if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end(), upper)) return false;
  return x < y;
}

// Every entry of the folder whose name matches; the last error set and none on failure.
std::optional<std::vector<WIN32_FIND_DATA>> ListFolder(const std::string& folder,
                                                       std::string_view pattern) {
  int fd = sys::RobustOpen(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) {
    DWORD error =
        errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    return Fail(error, std::nullopt);
  }
  DIR* dir = sys::calls.fdopendir(fd);
  if (dir == nullptr) {
    DWORD error = ErrorFromErrno(errno);
    sys::RobustClose(fd);
    return Fail(error, std::nullopt);
  }
  std::vector<WIN32_FIND_DATA> entries;
  int readError = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = sys::calls.readdir(dir);
    if (entry == nullptr) {
      readError = errno;
      break;
    }
    if (!NameMatches(pattern, entry->d_name)) continue;
    // A name the ANSI code page cannot hold could not be opened by the name handed out.
    bool exact = true;
    std::string name = cp932::AnsiFromUtf8(entry->d_name, &exact);
    if (!exact) continue;
    struct stat st;
    if (sys::calls.fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) continue;
    if (std::optional<WIN32_FIND_DATA> data = EntryOf(name, st)) entries.push_back(*data);
  }
  sys::calls.closedir(dir);
  if (readError != 0) return Fail(ErrorFromErrno(readError), std::nullopt);
  std::sort(entries.begin(), entries.end(), ListedBefore);
  return entries;
}

// The one entry of a pattern without '*'; `name` is the pattern's own (ANSI) last segment.
std::optional<std::vector<WIN32_FIND_DATA>> LookUpName(const std::string& osPath,
                                                       std::string_view name) {
  struct stat st;
  if (sys::calls.stat(osPath.c_str(), &st) != 0) {
    return Fail(ErrorFromErrnoForPath(errno, osPath), std::nullopt);
  }
  std::vector<WIN32_FIND_DATA> entries;
  if (std::optional<WIN32_FIND_DATA> data = EntryOf(name, st)) entries.push_back(*data);
  return entries;
}

}  // namespace
}  // namespace win32

HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data) {
  std::optional<std::string> osPattern = win32::OsPathFromAnsi(pattern);
  if (!osPattern) return INVALID_HANDLE_VALUE;
  std::size_t slash = osPattern->rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : osPattern->substr(0, slash == 0 ? 1 : slash);
  std::string_view name =
      std::string_view(*osPattern).substr(slash == std::string::npos ? 0 : slash + 1);
  if (folder.find('*') != std::string::npos) {
    return win32::Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
  }
  if (name.empty()) return win32::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  std::optional<std::vector<WIN32_FIND_DATA>> entries;
  if (name.find('*') != std::string_view::npos) {
    entries = win32::ListFolder(folder, name);
  } else {
    const char* ansiName = std::strrchr(pattern, '/');
    entries = win32::LookUpName(*osPattern, ansiName != nullptr ? ansiName + 1 : pattern);
  }
  if (!entries) return INVALID_HANDLE_VALUE;
  if (entries->empty()) return win32::Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  auto object = std::make_shared<win32::FindObject>(std::move(*entries));
  object->Next(data);
  return win32::RegisterHandle(std::move(object));
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
  std::shared_ptr<win32::FindObject> object = win32::LookupHandleAs<win32::FindObject>(find);
  if (!object) return FALSE;
  if (!object->Next(data)) return win32::Fail(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (!win32::LookupHandleAs<win32::FindObject>(find)) return FALSE;
  return CloseHandle(find);
}
