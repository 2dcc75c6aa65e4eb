// The registry store file: path resolution, the cached hive, the exclusive lock and the
// write-temp/fsync/rename that replaces the file. Uses open, read, write, fsync, fchmod, rename,
// unlink, mkdir, flock, fstat, stat, faccessat, geteuid and getpwuid_r from the sys table.
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/registry/hive_text.h"
#include "platform/registry/registry.h"
#include "platform/registry/sys.h"

namespace registry {
namespace {

constexpr char kDoesNotParse[] = "does not parse";
// After the report of a store that does not parse: the way to a working one.
constexpr char kWayOut[] =
    "; move it away; vondrel-reg import BACKUP then restores a saved export into the new store";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::atomic<bool> g_syncWrites{true};

// The store holds password hashes: what the layer creates is its owner's alone. A store that
// exists keeps its mode, so an administrator may open it to a group.
constexpr mode_t kNewStoreMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

// mkdir -p: 0 or the errno of the level that could not be made.
int MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string level = folder.substr(0, at);
    if (Sys().mkdir(level.c_str(), kNewFolderMode) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = Sys().write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string HomeFromPasswd() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (Sys().getpwuid_r(Sys().geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

}  // namespace

void SetStoreSyncForTest(bool sync) { g_syncWrites.store(sync, std::memory_order_relaxed); }

std::string StorePath() {
  const char* home = std::getenv("HOME");
  std::string fallbackHome;
  if (home == nullptr || *home == '\0') {
    fallbackHome = HomeFromPasswd();
    home = fallbackHome.c_str();
  }
  return StorePathFor(std::getenv("VONDREL_HKLM"), Sys().geteuid() == 0,
                      std::getenv("XDG_CONFIG_HOME"), home);
}

std::string StorePathFor(const char* vondrelHklm, bool isRoot, const char* xdgConfigHome,
                         const char* home) {
  if (vondrelHklm != nullptr && *vondrelHklm != '\0') return vondrelHklm;
  // A user with no usable home gets the machine's path too: there it can read, not write.
  const std::string machine = "/var/lib/vondrel/hklm.reg";
  if (isRoot) return machine;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/vondrel/hklm.reg";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/vondrel/hklm.reg";
  return machine;
}

Store::Store(std::string path) : path_(std::move(path)) {}

Store::~Store() {
  if (anchor_ >= 0) Sys().close(anchor_);
}

std::shared_ptr<Store> Store::Current() {
  static std::mutex mu;
  // Never destroyed: a thread may still call the registry while the process exits.
  static auto* stores = new std::map<std::string, std::shared_ptr<Store>>;
  const std::string path = StorePath();
  std::lock_guard lock(mu);
  std::shared_ptr<Store>& store = (*stores)[path];
  if (!store) store = std::make_shared<Store>(path);
  return store;
}

LONG Store::Read(const std::function<LONG(const Hive&)>& fn) {
  std::lock_guard lock(mu_);
  if (const LONG err = Refresh()) return err;
  return fn(hive_);
}

LONG Store::Modify(const std::function<LONG(Hive&, bool* changed)>& fn) {
  std::lock_guard lock(mu_);
  int lockFd = -1;
  LONG err = LockExclusive(&lockFd);
  if (err != ERROR_SUCCESS) return err;
  err = Refresh();
  if (err == ERROR_SUCCESS) {
    bool changed = false;
    err = fn(hive_, &changed);
    if (changed && err == ERROR_SUCCESS) err = WriteOut();
    // The cache was changed in place; after a failure it no longer matches the file.
    if (changed && err != ERROR_SUCCESS) Invalidate();
  }
  Sys().close(lockFd);  // releases the lock
  return err;
}

LONG Store::CheckWritable() {
  const std::string folder = FolderOf(path_);
  struct stat st {};
  if (Sys().stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || MakeFolders(folder) != 0) return ERROR_ACCESS_DENIED;
  }
  // AT_EACCESS: the effective user decides, as it decides every later write.
  if (Sys().faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  if (Sys().faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

std::string Store::Problem() {
  std::lock_guard lock(mu_);
  return problem_;
}

LONG Store::Check(std::string* report) {
  std::lock_guard lock(mu_);
  const LONG err = Refresh();
  if (err != ERROR_SUCCESS && report != nullptr) *report = ReportLine();
  return err;
}

LONG Store::Refresh() {
  struct stat now {};
  if (Sys().stat(path_.c_str(), &now) != 0) {
    // A folder of the path that is a file: the store does not exist either.
    if (errno != ENOENT && errno != ENOTDIR) return Unreadable(errno, {});
    if (state_ != State::kAbsent) {
      Invalidate();
      state_ = State::kAbsent;
    }
    problem_.clear();
    return ERROR_SUCCESS;
  }
  if ((state_ == State::kLoaded || state_ == State::kBad) && SameFile(now, identity_)) {
    return state_ == State::kBad ? ERROR_BADDB : ERROR_SUCCESS;
  }
  return Load();
}

LONG Store::Load() {
  Invalidate();
  const int fd = Sys().open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno != ENOENT) return Unreadable(errno, {});
    state_ = State::kAbsent;  // renamed away between stat and open
    problem_.clear();
    return ERROR_SUCCESS;
  }
  struct stat identity {};
  std::string text;
  int failure = Sys().fstat(fd, &identity) == 0 ? 0 : errno;
  char buf[65536];
  while (failure == 0) {
    const ssize_t n = Sys().read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) failure = errno;
      continue;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  if (failure != 0) {
    Sys().close(fd);
    return Unreadable(failure, identity);
  }
  ParseResult parsed = ParseHive(text);
  anchor_ = fd;
  identity_ = identity;
  if (!parsed.ok) {
    state_ = State::kBad;
    problem_ = path_ + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error;
    problemKind_ = kDoesNotParse;
    ReportOnce();
    return ERROR_BADDB;
  }
  hive_ = std::move(parsed.hive);
  state_ = State::kLoaded;
  problem_.clear();
  WarnIfReadableByEveryone();
  return ERROR_SUCCESS;
}

LONG Store::LockExclusive(int* fd) {
  const std::string lockPath = path_ + ".lock";
  // flock, not fcntl locks: those belong to the process and are dropped by any close of the
  // file; our own threads are kept apart by mu_.
  // A new lock file is no more open than the store it guards: the owner's alone beside a new
  // store, the store's own mode beside one an administrator opened to a group (whose members
  // lock it to write).
  struct stat store {};
  const mode_t mode =
      Sys().stat(path_.c_str(), &store) == 0 ? (store.st_mode & 0666) : kNewStoreMode;
  const int flags = O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  *fd = Sys().open(lockPath.c_str(), flags, mode);
  if (*fd < 0 && errno == ENOENT && MakeFolders(FolderOf(path_)) == 0) {
    *fd = Sys().open(lockPath.c_str(), flags, mode);
  }
  if (*fd < 0) return ErrorFromErrno(errno);
  while (Sys().flock(*fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    Sys().close(*fd);
    return ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

LONG Store::WriteOut() {
  const std::string text = SerializeHive(hive_);
  const std::string tmpPath = path_ + ".tmp";
  // The old file's permissions carry over whatever the umask; a new store is the owner's alone.
  const mode_t mode = state_ == State::kLoaded ? (identity_.st_mode & 07777) : kNewStoreMode;
  const int fd =
      Sys().open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return ErrorFromErrno(errno);
  // fsync before rename: after a crash the name points at the old bytes or the new, never at a
  // file whose blocks were not written yet.
  if (Sys().fchmod(fd, mode) != 0 || !WriteAll(fd, text) ||
      (g_syncWrites.load(std::memory_order_relaxed) && Sys().fsync(fd) != 0) ||
      Sys().rename(tmpPath.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    Sys().close(fd);
    Sys().unlink(tmpPath.c_str());
    return ErrorFromErrno(err);
  }
  struct stat identity {};
  if (Sys().fstat(fd, &identity) != 0) {
    Sys().close(fd);
    Invalidate();  // written, but we cannot tell the file again: read it next time
    return ERROR_SUCCESS;
  }
  if (anchor_ >= 0) Sys().close(anchor_);
  anchor_ = fd;
  identity_ = identity;
  state_ = State::kLoaded;
  problem_.clear();
  return ERROR_SUCCESS;
}

void Store::Invalidate() {
  if (anchor_ >= 0) Sys().close(anchor_);
  anchor_ = -1;
  state_ = State::kUnknown;
  hive_ = Hive();
}

LONG Store::Unreadable(int err, const struct stat& identity) {
  identity_ = identity;
  problem_ = path_ + ": " + std::strerror(err);
  problemKind_ = "cannot be read";
  ReportOnce();
  return ErrorFromErrno(err);
}

std::string Store::ReportLine() const {
  std::string line = problem_ + ": the store " + problemKind_ + "; it is not used and is left as it is";
  if (std::string_view(problemKind_) == kDoesNotParse) line += kWayOut;
  return line;
}

void Store::WarnIfReadableByEveryone() {
  if (warnedMode_ || (identity_.st_mode & S_IROTH) == 0) return;
  warnedMode_ = true;
  std::fprintf(stderr,
               "vondrel registry: %s: the store is readable by every user (mode %04o) and holds "
               "password hashes; its mode is kept\n",
               path_.c_str(), static_cast<unsigned>(identity_.st_mode & 07777));
}

void Store::ReportOnce() {
  if (reported_ && reportedProblem_ == problem_ && SameFile(reportedIdentity_, identity_)) return;
  reported_ = true;
  reportedProblem_ = problem_;
  reportedIdentity_ = identity_;
  std::fprintf(stderr, "vondrel registry: %s\n", ReportLine().c_str());
}

}  // namespace registry
