// The in-memory registry tree: lookups by case-folding names, creation, deletion and merge.
#include "platform/registry/hive.h"

namespace registry {
namespace {

// Keeps the registry as nested vectors of keys and values, searched linearly with NamesEqual so
// that creation order survives. Paths are walked one name at a time from the root: Find stops at
// the first missing level, while Create adds it. Setting and merging report whether anything
// really changed, which lets a caller tell a real change from a repeat.
template <typename K>
auto FindIn(K& key, const KeyPath& path) -> K* {
  K* at = &key;
  for (const std::string& name : path) {
    at = at->FindSubkey(name);
    if (at == nullptr) return nullptr;
  }
  return at;
}

template <typename T>
T* FindNamed(std::vector<T>& items, std::string_view name) {
  for (T& item : items) {
    if (NamesEqual(item.name, name)) return &item;
  }
  return nullptr;
}

// Recurses over from and leaves alone whatever only into has. A key that is new but empty still
// counts as a change.
bool MergeKey(Key& into, const Key& from) {
  bool changed = false;
  for (const Value& v : from.values) changed |= into.SetValue(v.name, v.type, v.data);
  for (const Key& sub : from.subkeys) {
    Key* target = into.FindSubkey(sub.name);
    if (target == nullptr) {
      into.subkeys.push_back(Key{sub.name, {}, {}});
      // Taken after push_back, which may move the siblings; the recursion below grows only
      // target's own vectors, so the pointer holds.
      target = &into.subkeys.back();
      changed = true;
    }
    changed |= MergeKey(*target, sub);
  }
  return changed;
}

}  // namespace

Value* Key::FindValue(std::string_view valueName) { return FindNamed(values, valueName); }

const Value* Key::FindValue(std::string_view valueName) const {
  // The cast only shares the lookup code; the search itself writes nothing.
  return const_cast<Key*>(this)->FindValue(valueName);
}

Key* Key::FindSubkey(std::string_view keyName) { return FindNamed(subkeys, keyName); }

const Key* Key::FindSubkey(std::string_view keyName) const {
  return const_cast<Key*>(this)->FindSubkey(keyName);
}

bool Key::SetValue(std::string_view valueName, DWORD type, std::string_view data) {
  if (Value* v = FindValue(valueName)) {
    if (v->type == type && v->data == data) return false;
    v->type = type;
    v->data.assign(data);
    return true;
  }
  values.push_back(Value{std::string(valueName), type, std::string(data)});
  return true;
}

bool Key::DeleteValue(std::string_view valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (NamesEqual(it->name, valueName)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

Hive::Hive() {
  root_.subkeys.push_back(Key{"SOFTWARE", {}, {}});
  root_.subkeys.back().subkeys.push_back(Key{"Classes", {}, {}});
}

Key* Hive::Find(const KeyPath& path) { return FindIn(root_, path); }

const Key* Hive::Find(const KeyPath& path) const { return FindIn(root_, path); }

// An empty path yields the root. The reference lasts only until a subkeys vector on its path grows
// or shrinks, so use it before creating or deleting other keys.
Key& Hive::Create(const KeyPath& path, bool* created) {
  Key* at = &root_;
  bool made = false;
  for (const std::string& name : path) {
    Key* next = at->FindSubkey(name);
    // Overwritten at each level, so the last one decides: for A\B with A present and B missing it
    // ends true.
    made = next == nullptr;
    if (made) {
      at->subkeys.push_back(Key{name, {}, {}});
      next = &at->subkeys.back();
    }
    at = next;
  }
  if (created != nullptr) *created = made;
  return *at;
}

LONG Hive::Delete(const KeyPath& path) {
  // The root has no parent to be erased from, and end() - 1 below needs at least one name.
  if (path.empty()) return ERROR_ACCESS_DENIED;
  KeyPath parentPath(path.begin(), path.end() - 1);
  Key* parent = Find(parentPath);
  if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
  for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
    if (!NamesEqual(it->name, path.back())) continue;
    // Checked only once the key is found, so a missing key reports ERROR_FILE_NOT_FOUND even under
    // a protected path.
    if (!it->subkeys.empty()) return ERROR_ACCESS_DENIED;
    if (path.size() == 1 && NamesEqual(path[0], "SOFTWARE")) return ERROR_ACCESS_DENIED;
    if (InClassesTree(path)) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(it);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

bool Hive::Merge(const Hive& other) { return MergeKey(root_, other.root_); }

}  // namespace registry
