// MKCOL: one new folder whose parent exists. A body would describe the folder's contents, which
// this library does not take (415).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "libs/osken/dav_methods.h"

namespace osken {

int Mkcol(Exchange& x) {
  const bool hasBody = x.request().contentLength > 0;
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  if (hasBody) return 415;
  std::string path = x.request().filePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return 405;
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash == std::string::npos ? 0 : slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 409;
  if (mkdir(path.c_str(), 0777) != 0) {
    const int error = errno;
    if (error == EEXIST) return 405;
    x.LogError("Warning: WebDAV MKCOL " + path + " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  return x.Answer(201);
}

}  // namespace osken
