// The cache exports: UseCacheFile names the cache file of a request and tells whether it is
// there; MakeCacheFile writes a response into it block by block.
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "libs/torlan/cache_names.h"
#include "libs/torlan/cache_part_names.h"
#include "libs/torlan/library_log.h"
#include "libs/torlan/library_state.h"
#include "libs/torlan/torlan_exports.h"
#include "platform/win32/os_files.h"

static_assert(std::is_same_v<decltype(&UseCacheFile), torlan::UseCacheFileFn>);
static_assert(std::is_same_v<decltype(&MakeCacheFile), torlan::MakeCacheFileFn>);

namespace {

namespace os = win32::os;

// The folders of the cache hold what the proxy's users fetched: for the server's account only.
constexpr unsigned kFolderMode = 0700;
constexpr unsigned kFileMode = 0600;

// Makes every folder above the file, below the root (which must exist).
bool MakeFolders(const std::string& name, std::size_t rootLength) {
  for (std::size_t slash = name.find('/', rootLength + 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string folder = name.substr(0, slash);
    const int error = os::MakeFolder(folder, kFolderMode);
    if (error != 0 && error != EEXIST) return false;
    os::FileStatus status;
    if (os::LinkStatus(folder, &status) != 0 || !status.folder) return false;
  }
  return true;
}

}  // namespace

int UseCacheFile(const char* request, const char* cacheRoot, char* name, const char* scheme,
                 DWORD cacheMethod) {
  if (name != nullptr) name[0] = '\0';
  if (request == nullptr || cacheRoot == nullptr || name == nullptr || scheme == nullptr)
    return torlan::kNotCacheable;
  const std::optional<std::string> path =
      torlan::CachePathFor(request, cacheRoot, scheme, cacheMethod);
  if (!path) return torlan::kNotCacheable;
  std::memcpy(name, path->c_str(), path->size() + 1);
  os::FileStatus status;
  if (os::LinkStatus(*path, &status) != 0) return torlan::kNotCached;
  if (status.folder) return torlan::kCacheNameIsFolder;
  if (status.regular) return torlan::kCached;
  // A link or a device where a cache file would be is nothing the cache made.
  name[0] = '\0';
  return torlan::kNotCacheable;
}

void MakeCacheFile(const char* block, const char* cacheRoot, const char* cacheFileName,
                   BYTE firstBlock, int* blockLength, const char* reason) {
  if (block == nullptr || cacheRoot == nullptr || cacheFileName == nullptr ||
      blockLength == nullptr || *blockLength < 0) {
    return;
  }
  const std::string name(cacheFileName);
  std::string_view root(cacheRoot);
  // A copy written under its part name is renamed by the program when it is whole; the log
  // names the copy it becomes.
  const bool part = torlan::IsCachePartName(name);
  const std::string shown = part ? torlan::CacheFinalName(name) : name;
  if (!torlan::IsCachePath(shown, root)) return;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  const std::size_t length = static_cast<std::size_t>(*blockLength);
  if (firstBlock == 0) {
    // A file deleted meanwhile (pruned, or taken over) is not made again as a headless tail.
    os::AppendToFile(name, block, length, false, kFileMode);
    return;
  }
  if (!MakeFolders(name, root.size())) return;
  // A new file rather than the old one emptied: a reader that has the old one open goes on
  // reading a whole response. Under a part name the old copy stays until the new one replaces
  // it whole.
  const int removed = os::RemoveFile(name);
  if (removed != 0 && removed != ENOENT) return;
  int file = -1;
  if (os::CreateNewFile(name, kFileMode, &file) != 0) return;
  torlan::AppendLogLine(torlan::CurrentLogFiles().cache,
                        std::string(" ") + (reason != nullptr ? reason : "") + ": " + shown +
                            "\r\n");
  os::WriteAt(file, block, length, 0);
  os::CloseFile(file);
}
