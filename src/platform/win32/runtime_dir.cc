// Finding and making the runtime folder.
#include "platform/win32/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32/sys.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);  // nothing in this program calls setenv
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The private folder last found, and the runtime folder's variables it was found under.
struct KnownTemp {
  std::mutex lock;
  std::string key;
  std::string path;
};
KnownTemp& Known() {
  static auto* known = new KnownTemp;  // kept to the end: threads may still ask
  return *known;
}
std::string RuntimeKey() {
  const char* run = NonEmptyEnv("VONDREL_RUN");
  const char* xdg = NonEmptyEnv("XDG_RUNTIME_DIR");
  std::string key = run != nullptr ? run : "";
  key += '\0';
  if (xdg != nullptr) key += xdg;
  return key;
}

}  // namespace

std::optional<std::string> RuntimeDirectory() {
  std::string path;
  bool shared = false;  // in a folder that others may write to
  if (const char* run = NonEmptyEnv("VONDREL_RUN")) {
    path = WithoutTrailingSlashes(run);
  } else if (const char* xdg = NonEmptyEnv("XDG_RUNTIME_DIR")) {
    path = WithoutTrailingSlashes(xdg) + "/vondrel";
  } else {
    path = "/tmp/vondrel-" + std::to_string(sys::calls.geteuid());
    shared = true;
  }
  if (sys::calls.mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  }
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) {
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  }
  if (shared) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != sys::calls.geteuid() || (st.st_mode & 077) != 0) {
      return Fail(ERROR_ACCESS_DENIED, std::nullopt);
    }
  } else if (!S_ISDIR(st.st_mode)) {
    // A configured folder may be a link to one; follow it.
    if (sys::calls.stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail(ERROR_DIRECTORY, std::nullopt);
    }
  }
  return path;
}

std::optional<std::string> PrivateTempDirectory() {
  std::optional<std::string> run = RuntimeDirectory();
  if (!run) return std::nullopt;
  const std::string path = *run + "/tmp." + std::to_string(sys::calls.getpid());
  if (sys::calls.mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  }
  // A folder left by an earlier process of the same id is reused only when it is still ours
  // and closed to others.
  struct stat st;
  if (sys::calls.lstat(path.c_str(), &st) != 0) {
    return Fail(ErrorFromErrnoForPath(errno, path), std::nullopt);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != sys::calls.geteuid() || (st.st_mode & 077) != 0) {
    return Fail(ERROR_ACCESS_DENIED, std::nullopt);
  }
  KnownTemp& known = Known();
  std::string key = RuntimeKey();
  const std::lock_guard<std::mutex> hold(known.lock);
  known.key = std::move(key);
  known.path = path;
  return path;
}

std::optional<std::string> KnownPrivateTempDirectory() {
  {
    KnownTemp& known = Known();
    const std::string key = RuntimeKey();
    const std::lock_guard<std::mutex> hold(known.lock);
    if (!known.path.empty() && known.key == key) return known.path;
  }
  return PrivateTempDirectory();
}

bool IsValidObjectName(const char* name) {
  if (name == nullptr) return false;
  std::size_t length = std::strlen(name);
  if (length == 0 || length > 200) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace win32
