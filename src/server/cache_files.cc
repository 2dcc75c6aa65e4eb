// The files of the proxy cache that maintenance reads and replaces: the index files, the cache
// files' status, and the test that tells a stored response from a document of the site.
#include "server/cache_files.h"

#include "platform/win32/files.h"
#include "platform/win32/find_file.h"
#include "platform/win32/time_zone.h"

namespace server {
namespace {

// Reads, replaces and inspects cache files through Win32 calls, keeping no state between calls.
// Index files are handled as whole strings, so a caller gets the complete text or none, and a
// replacement is written beside the old file before it takes its place. Functions that change
// files return 0 or the Win32 error code. Sharing everything lets other threads write, rename or
// delete a file while it is being read here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int ResultOf(BOOL done) { return done ? 0 : static_cast<int>(GetLastError()); }

}  // namespace

// An empty file yields an empty string, not none. `missing` separates a file that is not there
// from one that could not be opened or read.
std::optional<std::string> ReadIndexFile(const std::string& path, bool* missing) {
  const HANDLE file = CreateFile(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (missing != nullptr) *missing = false;
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (missing != nullptr) *missing = error == 2 || error == 3;  // file or path not found
    return std::nullopt;
  }
  std::string text;
  char block[16384];
  DWORD read = 0;
  bool whole = true;
  for (;;) {
    if (!ReadFile(file, block, sizeof block, &read, nullptr)) {
      whole = false;
      break;
    }
    // A successful read of zero bytes is the end of the file.
    if (read == 0) break;
    text.append(block, read);
  }
  CloseHandle(file);
  // A read that fails part way is no index: rewriting its first half would lose the rest.
  if (!whole) return std::nullopt;
  return text;
}

int ReplaceIndexFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  // CREATE_ALWAYS empties a leftover temporary file, and share mode 0 makes a second writer of the
  // same index fail here instead of mixing its text in.
  const HANDLE file = CreateFile(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  int error = whole ? 0 : static_cast<int>(GetLastError());
  // The error is taken before this call, which may change the last error; the file must be closed
  // before the move, since its handle shares nothing.
  CloseHandle(file);
  if (error == 0) error = ResultOf(MoveFileEx(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  // On failure the old index is still in place and only the temporary file goes.
  if (error != 0) DeleteFile(temporary.c_str());
  return error;
}

int RemoveCacheFile(const std::string& path) { return ResultOf(DeleteFile(path.c_str())); }
// RemoveDirectory takes empty folders only, so one that still holds files comes back as an error
// code.
int RemoveCacheFolder(const std::string& path) { return ResultOf(RemoveDirectory(path.c_str())); }
int RenameCacheFile(const std::string& from, const std::string& to) {
  return ResultOf(MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// Reads the folder entry without opening the file, so a file locked by others still has a status.
CacheFileStatus StatusOfCacheFile(const std::string& path) {
  CacheFileStatus status;
  WIN32_FIND_DATA data{};
  const HANDLE find = FindFirstFile(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    status.error = static_cast<int>(GetLastError());
    return status;
  }
  FindClose(find);
  status.exists = true;
  status.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.folder;
  // The two halves form one 64-bit size: high 1 and low 5 give 4294967301.
  status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  status.writeTime = win32::UnixFromFileTime(data.ftLastWriteTime);
  return status;
}

bool NamesInCacheFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATA data{};
  const HANDLE find = FindFirstFile((folder + "/*").c_str(), &data);
  // Error 2 means the folder exists but nothing matched; a missing folder gives error 3 and so
  // false.
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == 2;  // an empty folder
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFile(find, &data));
  FindClose(find);
  return true;
}

// A file that cannot be opened or has fewer than five bytes counts as not stored.
bool IsStoredResponse(const std::string& path) {
  const HANDLE file = CreateFile(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char start[5] = {};
  DWORD read = 0;
  const bool ok = ReadFile(file, start, sizeof start, &read, nullptr) && read == sizeof start &&
                  std::string_view(start, sizeof start) == "HTTP/";
  CloseHandle(file);
  return ok;
}

}  // namespace server
