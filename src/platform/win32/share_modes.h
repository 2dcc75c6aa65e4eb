// The share-mode table: for every file this process holds open (keyed by device and inode), what
// its handles may do (read, write, delete) and what they let others do, so that opens that Win32
// would refuse with ERROR_SHARING_VIOLATION are refused here too, between threads of one process.
// Between processes the file layer adds flock (see files.h). Not a POSIX record lock: fcntl
// locks belong to the process, so our own threads would not exclude each other.
//
// Each file's entry holds counts (how many handles have each right, how many refuse to share
// each), so an open is checked in constant time whatever the number of handles. The table is
// split in parts with a lock each (a BriefLock: every open and close of a busy document takes its
// file's); no lock is held across a system call of an open, and a close holds only its file's
// part.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/win32/brief_lock.h"
#include "platform/win32/win_types.h"

namespace win32 {

// Rights and sharing reduced to three bits each.
inline constexpr DWORD kShareRead = 1;
inline constexpr DWORD kShareWrite = 2;
inline constexpr DWORD kShareDelete = 4;

struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey& other) const = default;
};

class ShareTable {
  struct Counts;

 public:
  // The one table of the process.
  static ShareTable& Instance();

  // The flock that stands for a handle towards other processes (see files.h): LOCK_EX for one
  // that lets others neither read nor write, LOCK_SH for any other that reads or writes, 0 for
  // one that does neither.
  static int FlockOf(DWORD access, DWORD share);

  // Enters a handle with `access` and `share` (kShare* bits) for `key`, unless it conflicts with
  // a handle already there (false, nothing entered). The entry reserves its place before the
  // open's remaining steps; when one of them fails, Remove takes it out again. *lockHeld tells
  // whether the process already holds the file's flock for the new handle (it then takes none).
  bool TryAdd(const FileKey& key, DWORD access, DWORD share, bool* lockHeld);
  // The handle's descriptor `fd` has taken its flock: when the file has no flock of the process
  // yet, the table keeps this one for every handle of the file that needs it.
  void KeepLock(const FileKey& key, int fd);
  void Remove(const FileKey& key, DWORD access, DWORD share);
  // Remove for a handle that closes: its descriptor `fd` is closed before the entry goes, unless
  // the table keeps it for the file's flock (then it closes with the last handle that needs the
  // flock). A close that may free the inode or drop a flock that matters is made under the lock
  // of the file's part of the table: until the entry has gone, no open can meet the file's inode
  // under a new file (a file created by another thread may take a freed inode at once) nor meet
  // the handle's flock.
  void RemoveClosing(const FileKey& key, DWORD access, DWORD share, int fd);

  // The table's parts, each with a lock of its own.
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer follows at most 64 locks held by one thread at a time, and a frozen table
  // holds every part's lock beside its caller's own.
  static constexpr std::size_t kParts = 16;
#else
  static constexpr std::size_t kParts = 64;
#endif

  // The table held still for a rename or a delete: its checks and the act itself, with no open
  // or close between them. A move that replaces its target checks two files and locks every part;
  // a delete or a plain move checks one and locks only that file's part, so that it queues no open
  // or close of the others.
  class Frozen {
   public:
    explicit Frozen(ShareTable& table);
    Frozen(ShareTable& table, const FileKey& file);
    // Whether any handle of `key` refuses others the right to delete or rename it. With one file's
    // part locked, `key` is that file.
    bool BlocksDelete(const FileKey& key) const;
    bool HasOpens(const FileKey& key) const;

   private:
    const Counts* Find(const FileKey& key) const;

    const ShareTable& table_;
    std::array<std::unique_lock<BriefLock>, kParts> locks_;
  };

 private:
  // One flock per file for the whole process: flock between our own handles would only cost
  // (the table decides between them), and every open and close of a busy document taking it
  // again queues them all on the file's lock in the kernel. The descriptor that took it first is
  // kept, past its own handle's close, until the last handle that needs it closes.
  struct Counts {
    std::uint32_t handles = 0;
    std::uint32_t having[3] = {};    // handles with the right read, write, delete
    std::uint32_t refusing[3] = {};  // handles that do not share it
    std::uint32_t locking = 0;       // handles that need a flock (FlockOf not 0)
    int lockFd = -1;                 // the descriptor whose flock covers them, or -1
  };
  struct KeyHash {
    std::size_t operator()(const FileKey& key) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 31 +
                                        static_cast<std::uint64_t>(key.device));
    }
  };
  struct Part {
    BriefLock lock;
    std::unordered_map<FileKey, Counts, KeyHash> files;
  };

  Part& PartOf(const FileKey& key) { return parts_[KeyHash()(key) % kParts]; }
  const Part& PartOf(const FileKey& key) const { return parts_[KeyHash()(key) % kParts]; }
  const Counts* Find(const FileKey& key) const;

  std::array<Part, kParts> parts_;
};

}  // namespace win32
