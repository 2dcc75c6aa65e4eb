// MKCOL: one new folder whose parent exists. A body would describe the folder's contents, which
// this library does not take (415).
#include <cerrno>
#include <cstring>
#include <string>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/locks.h"
#include "platform/win32/os_files.h"

namespace osken {

// Makes one folder after checks that run from the request itself to the file system, the first
// failure giving the status. The locks are checked with membership, since the parent gains an
// entry.
int Mkcol(Exchange& x) {
  // Also true for a chunked body, whose length is -1.
  const bool hasBody = x.request().contentLength != 0;
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  if (hasBody) return 415;
  const std::string url = WithoutTrailingSlash(x.request().url);
  const std::string path = WithoutTrailingSlash(x.request().filePath);
  win32::os::FileStatus st;
  if (win32::os::LinkStatus(path, &st) == 0) return 405;
  if (win32::os::Status(ParentOf(path), &st) != 0 || !st.folder) return 409;
  Preconditions preconditions;
  if (const int refused = preconditions.CheckWrite(x, url, true, false)) return refused;
  if (!WriteStaysInside(x, url, path)) return 403;
  if (const int error = win32::os::MakeFolder(path, 0777)) {
    // The name may have been created since the check above, which gives the same answer as if it
    // had existed then.
    if (error == EEXIST) return 405;
    x.LogError("Warning: WebDAV MKCOL " + path + " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  return x.Answer(201);
}

}  // namespace osken
