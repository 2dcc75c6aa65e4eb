// MKCOL: one new folder whose parent exists. A body would describe the folder's contents, which
// this library does not take (415).
#include <cerrno>
#include <cstring>
#include <string>

#include "libs/osken/dav_methods.h"
#include "platform/win32/os_files.h"

namespace osken {

int Mkcol(Exchange& x) {
  const bool hasBody = x.request().contentLength > 0;
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  if (hasBody) return 415;
  std::string path = x.request().filePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  win32::os::FileStatus st;
  if (win32::os::LinkStatus(path, &st) == 0) return 405;
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash == std::string::npos ? 0 : slash);
  if (win32::os::Status(parent, &st) != 0 || !st.folder) return 409;
  if (const int error = win32::os::MakeFolder(path, 0777)) {
    if (error == EEXIST) return 405;
    x.LogError("Warning: WebDAV MKCOL " + path + " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  return x.Answer(201);
}

}  // namespace osken
