// COPY of a file or a folder (Depth 0: the folder alone; infinity: with everything below it) to
// the Destination, which the server has checked as a URL the request writes to. A file replaces
// an old one in one rename, so a copy that fails leaves the old file as it was. Links and
// special files inside a folder are not followed or copied.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "libs/osken/dav_methods.h"

namespace osken {
namespace {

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

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Copies the bytes of one file into a new file; errno of the failure, 0 on success.
int CopyBytes(const std::string& from, const std::string& to, mode_t mode) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return errno;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : ENOSPC;
      else done += w;
    }
    if (error != 0) break;
  }
  close(in);
  if (close(out) != 0 && error == 0) error = errno;
  if (error != 0) unlink(to.c_str());
  return error;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 ? 0 : errno;
}

// Removes a file, a link or a whole folder; errno of the failure, 0 on success.
int RemoveTree(const std::string& path) {
  const int result = nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return result == 0 ? 0 : (result > 0 ? result : errno);
}

// Copies a folder's files and folders into the folder `to`, which exists.
int CopyTree(const std::string& from, const std::string& to) {
  DIR* dir = opendir(from.c_str());
  if (dir == nullptr) return errno;
  int error = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string source = from + "/" + entry->d_name;
    const std::string target = to + "/" + entry->d_name;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      error = mkdir(target.c_str(), st.st_mode & 0777) == 0 ? CopyTree(source, target) : errno;
    } else if (S_ISREG(st.st_mode)) {
      error = CopyBytes(source, target, st.st_mode);
    }
    if (error != 0) break;
  }
  closedir(dir);
  return error;
}

// A file onto `target`: written beside it, then renamed over whatever is there.
int CopyFileOver(const std::string& source, const std::string& target, const struct stat& st,
                 bool targetIsFolder) {
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "/.copy-%d-%u.tmp", static_cast<int>(getpid()), ++counter);
  const std::string temp = ParentOf(target) + name;
  if (int error = CopyBytes(source, temp, st.st_mode)) return error;
  int error = targetIsFolder ? RemoveTree(target) : 0;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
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
  struct stat from;
  if (stat(source.c_str(), &from) != 0) return 404;
  const bool folder = S_ISDIR(from.st_mode);
  if (!folder && !S_ISREG(from.st_mode)) return 403;
  struct stat parent;
  if (stat(ParentOf(target).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return 409;

  // The source itself, another name of it, or (for a folder) a place inside it.
  const std::string realSource = RealPath(source);
  const std::size_t lastSlash = target.rfind('/');
  const std::string realTarget =
      RealPath(ParentOf(target)) + (lastSlash == std::string::npos ? "/" + target : target.substr(lastSlash));
  struct stat to;
  const bool existed = lstat(target.c_str(), &to) == 0;
  if (realTarget == realSource || (existed && to.st_dev == from.st_dev && to.st_ino == from.st_ino) ||
      (folder && realTarget.compare(0, realSource.size() + 1, realSource + "/") == 0)) {
    return 403;
  }
  if (existed && overwriteValue == "F") return 412;

  int error = 0;
  if (!folder) {
    error = CopyFileOver(source, target, from, existed && S_ISDIR(to.st_mode));
  } else {
    if (existed) error = RemoveTree(target);
    if (error == 0) error = mkdir(target.c_str(), from.st_mode & 0777) == 0 ? 0 : errno;
    if (error == 0 && depth == "infinity") error = CopyTree(source, target);
  }
  if (error != 0) {
    x.LogError("Warning: WebDAV COPY " + source + " to " + target + " failed: " + std::strerror(error));
    return StatusOfErrno(error);
  }
  return x.Answer(existed ? 204 : 201);
}

}  // namespace osken
