// The resource tables: one map per kind under one lock; lookups hand out shared, immutable
// entries so that a later registration never changes what a window already holds.
#include "platform/owl/resources.h"

#include <map>
#include <mutex>

namespace owl {
namespace {

template <class T>
class Table {
 public:
  void Add(int id, T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[id] = std::make_shared<const T>(std::move(value));
  }
  std::shared_ptr<const T> Find(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<const T>> entries_;
};

Table<DialogTemplate>& Dialogs() {
  static Table<DialogTemplate> table;
  return table;
}
Table<std::vector<TMenuItem>>& Menus() {
  static Table<std::vector<TMenuItem>> table;
  return table;
}
Table<IconResource>& Icons() {
  static Table<IconResource> table;
  return table;
}

}  // namespace

void AddDialogResource(DialogTemplate dialog) {
  int id = dialog.id;
  Dialogs().Add(id, std::move(dialog));
}
std::shared_ptr<const DialogTemplate> FindDialogResource(int id) { return Dialogs().Find(id); }

void AddMenuResource(int id, std::vector<TMenuItem> items) { Menus().Add(id, std::move(items)); }
std::shared_ptr<const std::vector<TMenuItem>> FindMenuResource(int id) { return Menus().Find(id); }

void AddIconResource(IconResource icon) {
  int id = icon.id;
  Icons().Add(id, std::move(icon));
}
std::shared_ptr<const IconResource> FindIconResource(int id) { return Icons().Find(id); }

}  // namespace owl
