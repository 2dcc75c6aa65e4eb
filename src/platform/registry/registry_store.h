// The file behind HKEY_LOCAL_MACHINE: where it is, a cache of its parsed hive, and the only code
// that reads or replaces it. A change is made under flock(LOCK_EX) on "<store>.lock" on the hive
// as it is on disk at that moment, then written to "<store>.tmp", fsync'ed and renamed over the
// store, so no change is lost. Reads take no lock: the file is only ever replaced whole, so an
// open() sees one complete version; the cache is used while the file keeps its identity (device,
// inode, size, modification time). A store, lock file or folder the layer creates is 0600 (0700);
// an existing store keeps its mode on every rewrite, with one warning on standard error when every
// user may read it. Linux calls only through sys.h. Thread-safe.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry/hive.h"
#include "platform/win32/win_types.h"

namespace registry {

// The store's path from its inputs: vondrelHklm when not empty; else the root's
// /var/lib/vondrel/hklm.reg; else xdgConfigHome (when absolute) or home + "/.config", followed by
// "/vondrel/hklm.reg".
std::string StorePathFor(const char* vondrelHklm, bool isRoot, const char* xdgConfigHome,
                         const char* home);

class Store {
 public:
  explicit Store(std::string path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The store at StorePath(): one object per path, kept for the life of the process.
  static std::shared_ptr<Store> Current();

  const std::string& path() const { return path_; }

  // Runs fn on the hive as the file holds it now; fn's result, or the store's own error
  // (ERROR_BADDB when the file does not parse).
  LONG Read(const std::function<LONG(const Hive&)>& fn);

  // Under the exclusive file lock, with the hive reread if another process changed the file: fn
  // changes the hive and sets *changed; a change is then written out. On any failure the store
  // file is untouched and the cache is dropped.
  LONG Modify(const std::function<LONG(Hive&, bool* changed)>& fn);

  // ERROR_SUCCESS when this process may write the store: its folder (created when missing) and
  // the file, if any, are writable for the effective user; else ERROR_ACCESS_DENIED.
  LONG CheckWritable();

  // Why the store cannot be used ("<path>:<line>: ..." when it does not parse, "<path>: ..."
  // when it cannot be read); empty when it can.
  std::string Problem();

  // Reads the file now when it changed: ERROR_SUCCESS when the store can be used (it parses, or
  // does not exist yet); else the error, with *report (when not null) the line that was written
  // to standard error about it.
  LONG Check(std::string* report);

 private:
  enum class State { kUnknown, kAbsent, kLoaded, kBad };

  LONG Refresh();
  LONG Load();
  LONG LockExclusive(int* fd);
  LONG WriteOut();
  void Invalidate();
  // Records a failed stat, open or read of the file, reports it and gives its registry error.
  LONG Unreadable(int err, const struct stat& identity);
  std::string ReportLine() const;
  void ReportOnce();
  void WarnIfReadableByEveryone();

  std::mutex mu_;
  const std::string path_;
  State state_ = State::kUnknown;
  Hive hive_;
  struct stat identity_ {};  // of the file the cache was read from (or written as)
  // That file, held open: while we hold it its inode number cannot be given to a new file, so
  // an equal device and inode on stat() really is the same file.
  int anchor_ = -1;
  std::string problem_;
  const char* problemKind_ = "";  // "does not parse" or "cannot be read"
  bool reported_ = false;
  std::string reportedProblem_;
  struct stat reportedIdentity_ {};
  bool warnedMode_ = false;
};

}  // namespace registry
