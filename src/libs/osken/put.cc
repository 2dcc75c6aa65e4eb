// PUT: the body goes into a new file beside the target, which is renamed over the target only
// when the whole body is in, so that a failed upload leaves the old file as it was. 201 for a new
// file, 204 for one replaced.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "libs/osken/dav_paths.h"
#include "libs/osken/dead_props.h"
#include "libs/osken/locks.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

std::string TempNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "/.put-%d-%u.tmp", os::ProcessId(), ++counter);
  return ParentOf(path) + name;
}

// Writes the rest of the body into `file`: 0, -1 when the client went away (or a body of known
// length ended short), or the errno.
int WriteBody(Exchange& x, int file) {
  const long long length = x.request().contentLength;
  if (length == 0) return 0;
  std::vector<char> buffer(64 * 1024);
  for (long long written = 0;;) {
    const int n = x.server().readBody(x.server().context, buffer.data(), static_cast<int>(buffer.size()));
    if (n == 0) return length < 0 || written == length ? 0 : -1;
    if (n < 0) return -1;
    if (const int error = os::WriteAt(file, buffer.data(), static_cast<std::size_t>(n), written)) {
      return error;
    }
    written += n;
  }
}

}  // namespace

int Put(Exchange& x) {
  // Without a length or chunks the body's end is unknown: the file would end wherever the
  // client stopped.
  if (x.Header("content-length") == nullptr && x.request().contentLength >= 0) {
    return x.DropBody() ? 411 : 400;
  }
  if (!x.WriteAllowed()) return x.DropBody() ? 403 : 400;
  const std::string url = WithoutTrailingSlash(x.request().url);
  const std::string path = WithoutTrailingSlash(x.request().filePath);
  os::FileStatus st;
  const bool existed = os::Status(path, &st) == 0;
  int refused = 0;
  os::FileStatus parent;
  if (existed && st.folder) {
    refused = 405;
  } else if (os::Status(ParentOf(path), &parent) != 0 || !parent.folder) {
    refused = 409;
  } else if (!WriteStaysInside(x, url, path)) {
    refused = 403;
  } else {
    Preconditions preconditions;
    refused = preconditions.CheckWrite(x, url, !existed, false);
  }
  if (refused != 0) return x.DropBody() ? refused : 400;

  const std::string temp = TempNameBeside(path);
  int file = -1;
  int error = os::CreateNewFile(temp, existed ? st.permissions : 0644, &file);
  if (error != 0) {
    x.LogError("Warning: WebDAV PUT " + path + " failed: " + std::strerror(error));
    return x.DropBody() ? StatusOfErrno(error) : 400;
  }
  error = WriteBody(x, file);
  const int closed = os::CloseFile(file);
  if (error == 0) error = closed;
  if (error == 0) error = os::Rename(temp, path);
  if (error != 0) {
    os::RemoveFile(temp);
    if (error < 0) return 400;
    x.LogError("Warning: WebDAV PUT " + path + " failed: " + std::strerror(error));
    return x.DropBody() ? StatusOfErrno(error) : 400;
  }
  return x.Answer(existed ? 204 : 201);
}

}  // namespace osken
