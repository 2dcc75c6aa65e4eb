// The share-mode rule of Win32: a new open conflicts with an existing one when either asks for a
// right that the other does not share.
#include "platform/win32/share_modes.h"

#include <sys/file.h>

#include <cstdlib>

#include "platform/win32/sys.h"

namespace win32 {
namespace {

constexpr DWORD kBits[3] = {kShareRead, kShareWrite, kShareDelete};

}  // namespace

ShareTable& ShareTable::Instance() {
  static auto* table = new ShareTable;  // never destroyed: handles may close during exit
  return *table;
}

int ShareTable::FlockOf(DWORD access, DWORD share) {
  if ((access & (kShareRead | kShareWrite)) == 0) return 0;
  return (share & (kShareRead | kShareWrite)) == 0 ? LOCK_EX : LOCK_SH;
}

bool ShareTable::TryAdd(const FileKey& key, DWORD access, DWORD share, bool* lockHeld) {
  Part& part = PartOf(key);
  std::lock_guard<BriefLock> lock(part.lock);
  Counts& counts = part.files[key];
  for (int b = 0; b < 3; ++b) {
    // A right asked for that a handle there does not share, or a right a handle there has that
    // this open does not share.
    const bool conflict = ((access & kBits[b]) != 0 && counts.refusing[b] != 0) ||
                          ((share & kBits[b]) == 0 && counts.having[b] != 0);
    if (conflict) return false;  // (never for a new entry, whose counts are all 0)
  }
  ++counts.handles;
  for (int b = 0; b < 3; ++b) {
    if (access & kBits[b]) ++counts.having[b];
    if ((share & kBits[b]) == 0) ++counts.refusing[b];
  }
  // A handle that needs a flock meets here only handles whose flock is the same kind (shared):
  // an exclusive one conflicts with every other that reads or writes.
  *lockHeld = false;
  if (FlockOf(access, share) != 0) {
    ++counts.locking;
    *lockHeld = counts.lockFd >= 0;
  }
  return true;
}

void ShareTable::KeepLock(const FileKey& key, int fd) {
  Part& part = PartOf(key);
  std::lock_guard<BriefLock> lock(part.lock);
  auto it = part.files.find(key);
  if (it != part.files.end() && it->second.lockFd < 0) it->second.lockFd = fd;
}

void ShareTable::Remove(const FileKey& key, DWORD access, DWORD share) {
  RemoveClosing(key, access, share, -1);
}

void ShareTable::RemoveClosing(const FileKey& key, DWORD access, DWORD share, int fd) {
  Part& part = PartOf(key);
  std::unique_lock<BriefLock> lock(part.lock);
  // A close that may free the inode or drop the file's last flock is made under the lock that
  // every open and close of the file takes. While other handles keep the inode, and one of them
  // still needs the flock, this descriptor's close decides nothing for an open and is made after.
  bool closeUnderLock = true;
  auto it = part.files.find(key);
  if (it != part.files.end()) {
    Counts& counts = it->second;
    for (int b = 0; b < 3; ++b) {
      if (access & kBits[b]) --counts.having[b];
      if ((share & kBits[b]) == 0) --counts.refusing[b];
    }
    const bool locking = FlockOf(access, share) != 0;
    if (locking) --counts.locking;
    if (counts.locking == 0 && counts.lockFd >= 0) {
      if (counts.lockFd != fd) sys::RobustClose(counts.lockFd);
      counts.lockFd = -1;
    }
    if (fd >= 0 && fd == counts.lockFd) fd = -1;  // kept for the file's flock
    if (--counts.handles == 0) {
      part.files.erase(it);
    } else {
      closeUnderLock = locking && counts.locking == 0;
    }
  }
  if (!closeUnderLock) lock.unlock();
  if (fd >= 0) sys::RobustClose(fd);
}

const ShareTable::Counts* ShareTable::Find(const FileKey& key) const {
  const Part& part = PartOf(key);
  auto it = part.files.find(key);
  return it == part.files.end() ? nullptr : &it->second;
}

ShareTable::Frozen::Frozen(ShareTable& table) : table_(table) {
  static_assert(kParts == std::tuple_size_v<decltype(locks_)>);
  for (std::size_t i = 0; i < kParts; ++i) {
    locks_[i] = std::unique_lock<BriefLock>(table.parts_[i].lock);
  }
}

ShareTable::Frozen::Frozen(ShareTable& table, const FileKey& file) : table_(table) {
  const std::size_t part = KeyHash()(file) % kParts;
  locks_[part] = std::unique_lock<BriefLock>(table.parts_[part].lock);
}

const ShareTable::Counts* ShareTable::Frozen::Find(const FileKey& key) const {
  if (!locks_[KeyHash()(key) % kParts].owns_lock()) std::abort();  // its part moves freely
  return table_.Find(key);
}

bool ShareTable::Frozen::BlocksDelete(const FileKey& key) const {
  const Counts* counts = Find(key);
  return counts != nullptr && counts->refusing[2] != 0;
}

bool ShareTable::Frozen::HasOpens(const FileKey& key) const { return Find(key) != nullptr; }

}  // namespace win32
