// COPY of a file or a folder (Depth 0: the folder alone; infinity: with everything below it) to
// the Destination, which the server has checked as a URL the request writes to. A file replaces
// an old one in one rename, so a copy that fails leaves the old file as it was. Links and
// special files inside a folder are not followed or copied.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/osken/dav_methods.h"
#include "platform/win32/os_files.h"

namespace osken {
namespace {

namespace os = win32::os;

constexpr int kPathCapacity = 4096;

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies a folder's files and folders into the folder `to`, which exists.
int CopyTree(const std::string& from, const std::string& to) {
  std::vector<std::string> names;
  if (int error = os::FolderNames(from, &names)) return error;
  for (const std::string& name : names) {
    const std::string source = from + "/" + name;
    const std::string target = to + "/" + name;
    os::FileStatus st;
    if (os::LinkStatus(source, &st) != 0) continue;
    int error = 0;
    if (st.folder) {
      error = os::MakeFolder(target, st.permissions);
      if (error == 0) error = CopyTree(source, target);
    } else if (st.regular) {
      error = os::CopyFileBytes(source, target, st.permissions);
    }
    if (error != 0) return error;
  }
  return 0;
}

// A file onto `target`: written beside it, then renamed over whatever is there.
int CopyFileOver(const std::string& source, const std::string& target,
                 const os::FileStatus& st, bool targetIsFolder) {
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "/.copy-%d-%u.tmp", os::ProcessId(), ++counter);
  const std::string temp = ParentOf(target) + name;
  if (int error = os::CopyFileBytes(source, temp, st.permissions)) return error;
  int error = targetIsFolder ? os::RemoveTree(target) : 0;
  if (error == 0) error = os::Rename(temp, target);
  if (error != 0) os::RemoveFile(temp);
  return error;
}

}  // namespace

int Copy(Exchange& x) {
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  const char* destination = x.Header("destination");
  const char* depthText = x.Header("depth");
  const char* overwriteText = x.Header("overwrite");
  const std::string depth = depthText != nullptr ? depthText : "infinity";
  const std::string overwriteValue = overwriteText != nullptr ? overwriteText : "T";
  if (destination == nullptr || *destination == '\0') return 400;
  if (depth != "0" && depth != "infinity") return 400;
  if (overwriteValue != "T" && overwriteValue != "F") return 400;

  char url[kPathCapacity], path[kPathCapacity];
  DavServer& server = x.server();
  if (int refused = server.checkDestination(server.context, destination, url, sizeof url, path,
                                            sizeof path)) {
    return refused;
  }
  const std::string source = WithoutTrailingSlash(x.request().filePath);
  const std::string target = WithoutTrailingSlash(path);
  os::FileStatus from;
  if (os::Status(source, &from) != 0) return 404;
  const bool folder = from.folder;
  if (!folder && !from.regular) return 403;
  os::FileStatus parent;
  if (os::Status(ParentOf(target), &parent) != 0 || !parent.folder) return 409;

  // The source itself, another name of it, or (for a folder) a place inside it.
  const std::string realSource = os::RealPath(source);
  const std::size_t lastSlash = target.rfind('/');
  const std::string realTarget =
      os::RealPath(ParentOf(target)) + (lastSlash == std::string::npos ? "/" + target : target.substr(lastSlash));
  os::FileStatus to;
  const bool existed = os::LinkStatus(target, &to) == 0;
  if (realTarget == realSource || (existed && to.device == from.device && to.inode == from.inode) ||
      (folder && realTarget.compare(0, realSource.size() + 1, realSource + "/") == 0)) {
    return 403;
  }
  if (existed && overwriteValue == "F") return 412;

  int error = 0;
  if (!folder) {
    error = CopyFileOver(source, target, from, existed && to.folder);
  } else {
    if (existed) error = os::RemoveTree(target);
    if (error == 0) error = os::MakeFolder(target, from.permissions);
    if (error == 0 && depth == "infinity") error = CopyTree(source, target);
  }
  if (error != 0) {
    x.LogError("Warning: WebDAV COPY " + source + " to " + target + " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  return x.Answer(existed ? 204 : 201);
}

}  // namespace osken
