// COPY and MOVE of a file or a folder to the Destination, which the server has checked as a URL
// the request writes to. COPY takes Depth 0 (a folder alone) or infinity (with everything below
// it); MOVE always moves everything. A file replaces an old one in one rename, so a copy that
// fails leaves the old file as it was. Links and special files inside a folder are not followed
// or copied. Dead properties go with what is copied or moved; locks stay behind.
#include <atomic>
#include <cerrno>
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

constexpr int kPathCapacity = 4096;

// Copies a folder's files and folders (the store of their dead properties among them, the
// server's own files not) into the folder `to`, which exists.
int CopyTree(Exchange& x, const std::string& from, const std::string& to) {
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
      if (error == 0) error = CopyTree(x, source, target);
    } else if (st.regular && !x.IsOwnFile(source)) {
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

// Whether a folder holds one of the server's own files, at any depth.
bool HoldsOwnFile(Exchange& x, const std::string& folder) {
  std::vector<std::string> names;
  os::FolderNames(folder, &names);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    os::FileStatus st;
    if (os::LinkStatus(path, &st) != 0) continue;
    if (st.folder ? HoldsOwnFile(x, path) : x.IsOwnFile(path)) return true;
  }
  return false;
}

int CopyOver(Exchange& x, const std::string& source, const std::string& target, const os::FileStatus& from,
             bool existed, bool targetIsFolder, bool withMembers) {
  if (!from.folder) return CopyFileOver(source, target, from, existed && targetIsFolder);
  int error = existed ? os::RemoveTree(target) : 0;
  if (error == 0) error = os::MakeFolder(target, from.permissions);
  if (error == 0 && withMembers) error = CopyTree(x, source, target);
  return error;
}

int MoveOver(Exchange& x, const std::string& source, const std::string& target, const os::FileStatus& from,
             bool existed) {
  int error = existed ? os::RemoveTree(target) : 0;
  if (error == 0) error = os::Rename(source, target);
  // Another file system: a copy, then the source removed.
  if (error == EXDEV) {
    error = CopyOver(x, source, target, from, false, false, true);
    if (error == 0) error = os::RemoveTree(source);
  }
  return error;
}

}  // namespace

int CopyOrMove(Exchange& x, bool move) {
  if (!x.DropBody()) return 400;
  if (!x.WriteAllowed()) return 403;
  const char* destination = x.Header("destination");
  const char* depthText = x.Header("depth");
  const char* overwriteText = x.Header("overwrite");
  const std::string depth = depthText != nullptr ? depthText : "infinity";
  const std::string overwriteValue = overwriteText != nullptr ? overwriteText : "T";
  if (destination == nullptr || *destination == '\0') return 400;
  if (depth != "infinity" && (move || depth != "0")) return 400;
  if (overwriteValue != "T" && overwriteValue != "F") return 400;

  char url[kPathCapacity], path[kPathCapacity];
  DavServer& server = x.server();
  if (int refused = server.checkDestination(server.context, destination, url, sizeof url, path,
                                            sizeof path)) {
    return refused;
  }
  const std::string sourceUrl = WithoutTrailingSlash(x.request().url);
  const std::string targetUrl = WithoutTrailingSlash(url);
  if (NamesPropertyStore(targetUrl)) return 403;
  const std::string source = WithoutTrailingSlash(x.request().filePath);
  const std::string target = WithoutTrailingSlash(path);
  os::FileStatus from;
  if ((move ? os::LinkStatus(source, &from) : os::Status(source, &from)) != 0) return 404;
  const bool folder = from.folder;
  if (!folder && !from.regular) return 403;
  if (move && (sourceUrl == "/" || (folder && IsMappedRoot(x, sourceUrl, source)))) return 403;
  os::FileStatus parent;
  if (os::Status(ParentOf(target), &parent) != 0 || !parent.folder) return 409;

  // The source itself, another name of it, or (for a folder) a place inside it.
  const std::string realSource = os::RealPath(source);
  const std::string realTarget = os::RealPath(ParentOf(target)) + "/" + LastSegment(target);
  os::FileStatus to;
  const bool existed = os::LinkStatus(target, &to) == 0;
  if (realTarget == realSource || (existed && to.device == from.device && to.inode == from.inode) ||
      (folder && IsSameOrInside(realTarget, realSource))) {
    return 403;
  }
  if (existed && overwriteValue == "F") return 412;
  if (existed && to.folder && IsMappedRoot(x, targetUrl, target)) return 403;
  Preconditions preconditions;
  if (move) {
    if (const int refused = preconditions.CheckWrite(x, sourceUrl, true, true)) return refused;
  }
  if (const int refused = preconditions.CheckWrite(x, targetUrl, true, true)) return refused;
  if (!WriteStaysInside(x, targetUrl, target) || (move && !WriteStaysInside(x, sourceUrl, ParentOf(source) + "/")))
    return 403;

  // A folder with the server's own files in it stays where it is; so does one they would replace.
  if ((move && folder && HoldsOwnFile(x, source)) || (existed && to.folder && HoldsOwnFile(x, target)))
    return 403;
  const int error = move ? MoveOver(x, source, target, from, existed)
                         : CopyOver(x, source, target, from, existed, existed && to.folder, depth == "infinity");
  if (error != 0) {
    x.LogError(std::string("Warning: WebDAV ") + (move ? "MOVE " : "COPY ") + source + " to " + target +
               " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  if (move) {
    MoveDeadProperties(source, target);
    RemoveLocksWithin(sourceUrl);
  } else {
    CopyDeadProperties(source, target);
  }
  return x.Answer(existed ? 204 : 201);
}

}  // namespace osken
