// UseCacheFile and MakeCacheFile for the proxy's ftp cache tests, in a variant of the proxy
// library (libtorlan_cache_names.so): ftp://[user@]host[:port]/path names CacheRoot/ftp/host_port/path
// (a folder's URL its "index" file), every byte outside letters, digits and "-._/" %-encoded
// and "." or ".." segments refused, so that a test's names stay below CacheRoot.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "libs/torlan/torlan_exports.h"

namespace {

std::string Encoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '/') {
      out.push_back(c);
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

TORLAN_EXPORT int UseCacheFile(const char* request, const char* cacheRoot, char* name,
                               const char* scheme, DWORD) {
  const std::string_view text(request);
  if (text.substr(0, 4) != "GET " && text.substr(0, 5) != "HEAD ") return torlan::kNotCacheable;
  const std::size_t start = text.find("://");
  if (start == std::string_view::npos) return torlan::kNotCacheable;
  std::string_view url = text.substr(start + 3);
  url = url.substr(0, url.find_first_of(" \r\n"));
  const std::size_t slash = std::min(url.find('/'), url.size());
  std::string_view host = url.substr(0, slash);
  if (host.find('@') != std::string_view::npos) host = host.substr(host.rfind('@') + 1);
  std::string path(url.substr(slash));
  if (path.empty() || path.back() == '/') path += "index";
  if (path.find("/./") != std::string::npos || path.find("/../") != std::string::npos ||
      path.find('?') != std::string::npos)
    return torlan::kNotCacheable;
  std::string hostFolder(host);
  for (char& c : hostFolder)
    if (c == ':') c = '_';
  const std::string full = std::string(cacheRoot) + "/" + scheme + "/" + Encoded(hostFolder) + Encoded(path);
  if (full.size() >= torlan::kCacheNameSize) return torlan::kNotCacheable;
  std::strcpy(name, full.c_str());
  std::error_code error;
  if (std::filesystem::is_directory(full, error)) return torlan::kCacheNameIsFolder;
  if (std::filesystem::is_regular_file(full, error)) return torlan::kCached;
  return torlan::kNotCached;
}

// The first block starts the file (and its folders); later ones are appended to it.
TORLAN_EXPORT void MakeCacheFile(const char* block, const char*, const char* cacheFileName,
                                 BYTE firstBlock, int* blockLength, const char*) {
  std::error_code error;
  const std::filesystem::path path(cacheFileName);
  if (firstBlock) std::filesystem::create_directories(path.parent_path(), error);
  else if (!std::filesystem::is_regular_file(path, error)) return;
  std::ofstream file(path, std::ios::binary | (firstBlock ? std::ios::trunc : std::ios::app));
  file.write(block, *blockLength);
}
