// The share-mode rule of Win32: a new open conflicts with an existing one when either asks for a
// right that the other does not share.
#include "platform/win32/share_modes.h"

namespace win32 {

ShareTable& ShareTable::Instance() {
  static auto* table = new ShareTable;  // never destroyed: handles may close during exit
  return *table;
}

bool ShareTable::Fits(const FileKey& key, DWORD access, DWORD share) const {
  auto it = opens_.find(key);
  if (it == opens_.end()) return true;
  for (const auto& [id, open] : it->second) {
    if ((access & ~open.share) != 0 || (open.access & ~share) != 0) return false;
  }
  return true;
}

bool ShareTable::BlocksDelete(const FileKey& key) const {
  auto it = opens_.find(key);
  if (it == opens_.end()) return false;
  for (const auto& [id, open] : it->second) {
    if ((open.share & kShareDelete) == 0) return true;
  }
  return false;
}

bool ShareTable::HasOpens(const FileKey& key) const { return opens_.count(key) != 0; }

std::uint64_t ShareTable::Add(const FileKey& key, DWORD access, DWORD share) {
  std::uint64_t id = nextId_++;
  opens_[key][id] = Open{access, share};
  return id;
}

void ShareTable::Remove(const FileKey& key, std::uint64_t id) {
  auto it = opens_.find(key);
  if (it == opens_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) opens_.erase(it);
}

}  // namespace win32
