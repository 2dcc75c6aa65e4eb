// The share-mode table: every open file handle of this process with what it may do (read, write,
// delete) and what it lets others do, keyed by device and inode, so that opens that Win32 would
// refuse with ERROR_SHARING_VIOLATION are refused here too, between threads of one process.
// Between processes the file layer adds flock (see files.h). Not a POSIX record lock: fcntl
// locks belong to the process, so our own threads would not exclude each other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "platform/win32/win_types.h"

namespace win32 {

// Rights and sharing reduced to three bits each.
inline constexpr DWORD kShareRead = 1;
inline constexpr DWORD kShareWrite = 2;
inline constexpr DWORD kShareDelete = 4;

struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator<(const FileKey& other) const {
    return std::pair(device, inode) < std::pair(other.device, other.inode);
  }
};

class ShareTable {
 public:
  // The one table of the process.
  static ShareTable& Instance();

  // Everything below runs under this lock, which the caller holds across its check, its system
  // call and its update, so that no other open slips in between.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Whether an open with `access` and `share` (kShare* bits) fits beside the opens of `key`.
  bool Fits(const FileKey& key, DWORD access, DWORD share) const;
  // Whether any open of `key` refuses others the right to delete or rename it.
  bool BlocksDelete(const FileKey& key) const;
  bool HasOpens(const FileKey& key) const;

  std::uint64_t Add(const FileKey& key, DWORD access, DWORD share);
  void Remove(const FileKey& key, std::uint64_t id);

 private:
  struct Open {
    DWORD access;
    DWORD share;
  };
  std::mutex mutex_;
  std::map<FileKey, std::map<std::uint64_t, Open>> opens_;
  std::uint64_t nextId_ = 1;
};

}  // namespace win32
