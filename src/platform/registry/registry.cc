// The Reg* calls over the store: handles with their access masks, the keys that always exist
// (HKLM, SOFTWARE, SOFTWARE\Classes) and the read-only Classes view from mime.types. A handle
// names its key by path, so it stays valid while other processes rewrite the file; a handle
// whose key was deleted meanwhile finds nothing (ERROR_FILE_NOT_FOUND).
#include "platform/registry/registry.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/registry/hive.h"
#include "platform/registry/mime_view.h"
#include "platform/registry/names.h"
#include "platform/registry/registry_store.h"

struct RegKeyHandle {
  bool predefined = false;
  std::shared_ptr<registry::Store> store;  // null for HKEY_LOCAL_MACHINE: resolved per call
  registry::KeyPath path;
  REGSAM access = 0;
};

namespace {

using registry::Hive;
using registry::Key;
using registry::KeyPath;
using registry::Store;
using registry::Value;

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

RegKeyHandle g_hklm{true, nullptr, {}, KEY_ALL_ACCESS};

// Live handles, so that a closed or made-up handle gives ERROR_INVALID_HANDLE, not a crash.
std::mutex g_handlesMu;
auto* g_handles = new std::unordered_set<const RegKeyHandle*>;  // never destroyed (exit races)

bool Valid(HKEY key) {
  if (key == &g_hklm) return true;
  if (key == nullptr) return false;
  std::lock_guard lock(g_handlesMu);
  return g_handles->count(key) != 0;
}

HKEY NewHandle(std::shared_ptr<Store> store, KeyPath path, REGSAM access) {
  HKEY key = new RegKeyHandle{false, std::move(store), std::move(path), access};
  std::lock_guard lock(g_handlesMu);
  g_handles->insert(key);
  return key;
}

std::shared_ptr<Store> StoreOf(HKEY key) { return key->predefined ? Store::Current() : key->store; }

// One key as the calls see it: a stored key, the Classes key, or a ".ext" key of the view.
struct View {
  enum Kind { kNone, kStored, kClasses, kMime } kind = kNone;
  const Key* key = nullptr;
  std::shared_ptr<const registry::MimeTable> mime;
  Value mimeValue;  // the ".ext" key's one value

  size_t ValueCount() const {
    return kind == kStored ? key->values.size() : kind == kMime ? 1 : 0;
  }
  const Value* ValueAt(size_t i) const {
    if (i >= ValueCount()) return nullptr;
    return kind == kStored ? &key->values[i] : &mimeValue;
  }
  const Value* FindValue(const char* name) const {
    const std::string_view n = name == nullptr ? "" : name;
    if (kind == kStored) return key->FindValue(n);
    if (kind == kMime && registry::NamesEqual(n, mimeValue.name)) return &mimeValue;
    return nullptr;
  }
  size_t SubkeyCount() const {
    return kind == kStored ? key->subkeys.size() : kind == kClasses ? mime->entries.size() : 0;
  }
  const std::string& SubkeyNameAt(size_t i) const {
    return kind == kStored ? key->subkeys[i].name : mime->entries[i].key;
  }
};

// The view of a key inside SOFTWARE\Classes; no stored key is consulted there.
View ClassesView(const KeyPath& path) {
  View v;
  v.mime = registry::CurrentMimeTable();
  if (path.size() == 2) {
    v.kind = View::kClasses;
  } else if (const registry::MimeEntry* e =
                 path.size() == 3 ? registry::FindMimeEntry(*v.mime, path[2]) : nullptr) {
    v.kind = View::kMime;
    v.mimeValue = Value{registry::kContentTypeValue, REG_SZ, e->type};
  }
  return v;
}

// Runs fn on the view of path: the Classes view directly, anything else from the store.
template <typename Fn>
LONG WithView(Store& store, const KeyPath& path, Fn&& fn) {
  if (registry::InClassesTree(path)) return fn(ClassesView(path));
  return store.Read([&](const Hive& hive) {
    View v;
    if ((v.key = hive.Find(path)) != nullptr) v.kind = View::kStored;
    return fn(v);
  });
}

LONG KeyExists(Store& store, const KeyPath& path, bool* exists) {
  return WithView(store, path, [&](const View& v) {
    *exists = v.kind != View::kNone;
    return ERROR_SUCCESS;
  });
}

KeyPath Join(const KeyPath& base, const KeyPath& rel) {
  KeyPath path = base;
  path.insert(path.end(), rel.begin(), rel.end());
  return path;
}

// Copies a value out the Win32 way: size only without a buffer, ERROR_MORE_DATA with the size
// needed when the buffer is short.
LONG CopyValue(const Value& v, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (type != nullptr) *type = v.type;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const auto size = static_cast<DWORD>(v.data.size());
  if (data != nullptr) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), size);
  }
  *dataSize = size;
  return ERROR_SUCCESS;
}

// Copies a name with its terminating zero; ERROR_MORE_DATA when it does not fit.
LONG CopyName(const std::string& name, char* out, DWORD* outSize) {
  if (name.size() + 1 > *outSize) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  *outSize = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Keys whose values nobody may change: the root and the synthesised Classes view.
bool ValuesFixed(const KeyPath& path) { return path.empty() || registry::InClassesTree(path); }

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_hklm;

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  const auto rel = registry::SplitKeyPath(subKey);
  if (!rel) return ERROR_FILE_NOT_FOUND;
  KeyPath path = Join(key->path, *rel);
  std::shared_ptr<Store> store = StoreOf(key);
  bool exists = false;
  if (const LONG err = KeyExists(*store, path, &exists)) return err;
  if (!exists) return ERROR_FILE_NOT_FOUND;
  // A write right is granted only to a process that may write the store: this is how a user who
  // is not the store's administrator is told apart.
  if ((desired & kWriteRights) != 0) {
    if (const LONG err = store->CheckWritable()) return err;
  }
  *result = NewHandle(std::move(store), std::move(path), desired);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM desired,
                    const void*, PHKEY result, DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  const auto rel = registry::SplitKeyPath(subKey);
  if (!rel) return ERROR_INVALID_PARAMETER;
  KeyPath path = Join(key->path, *rel);
  std::shared_ptr<Store> store = StoreOf(key);
  bool exists = false;
  if (const LONG err = KeyExists(*store, path, &exists)) return err;
  bool created = false;
  if (!exists) {
    if ((key->access & KEY_CREATE_SUB_KEY) == 0 || registry::InClassesTree(path)) {
      return ERROR_ACCESS_DENIED;
    }
    if (const LONG err = store->CheckWritable()) return err;
    const LONG err = store->Modify([&](Hive& hive, bool* changed) {
      hive.Create(path, &created);
      *changed = created;
      return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return err;
  } else if ((desired & kWriteRights) != 0) {
    if (const LONG err = store->CheckWritable()) return err;
  }
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  *result = NewHandle(std::move(store), std::move(path), desired);
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithView(*StoreOf(key), key->path, [&](const View& v) {
    const Value* value = v.FindValue(valueName);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    return CopyValue(*value, type, data, dataSize);
  });
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                   DWORD dataSize) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0 || ValuesFixed(key->path)) return ERROR_ACCESS_DENIED;
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  const std::string_view name = valueName == nullptr ? "" : valueName;
  const std::string_view bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : dataSize);
  return StoreOf(key)->Modify([&](Hive& hive, bool* changed) {
    Key* k = hive.Find(key->path);
    if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    *changed = k->SetValue(name, type, bytes);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* nameSize, DWORD*, DWORD* type,
                  BYTE* data, DWORD* dataSize) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (valueName == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithView(*StoreOf(key), key->path, [&](const View& v) {
    if (v.kind == View::kNone) return ERROR_FILE_NOT_FOUND;
    const Value* value = v.ValueAt(index);
    if (value == nullptr) return ERROR_NO_MORE_ITEMS;
    if (const LONG err = CopyName(value->name, valueName, nameSize)) return err;
    return CopyValue(*value, type, data, dataSize);
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* keyClass,
                  DWORD* classSize, void*) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithView(*StoreOf(key), key->path, [&](const View& v) {
    if (v.kind == View::kNone) return ERROR_FILE_NOT_FOUND;
    if (index >= v.SubkeyCount()) return ERROR_NO_MORE_ITEMS;
    if (const LONG err = CopyName(v.SubkeyNameAt(index), name, nameSize)) return err;
    // Keys have no class here.
    if (keyClass != nullptr && classSize != nullptr && *classSize > 0) keyClass[0] = '\0';
    if (classSize != nullptr) *classSize = 0;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0 || ValuesFixed(key->path)) return ERROR_ACCESS_DENIED;
  const std::string_view name = valueName == nullptr ? "" : valueName;
  return StoreOf(key)->Modify([&](Hive& hive, bool* changed) {
    Key* k = hive.Find(key->path);
    if (k == nullptr || !k->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & kWriteRights) == 0) return ERROR_ACCESS_DENIED;
  const auto rel = registry::SplitKeyPath(subKey);
  if (!rel) return ERROR_FILE_NOT_FOUND;
  const KeyPath path = Join(key->path, *rel);
  if (registry::InClassesTree(path)) return ERROR_ACCESS_DENIED;
  return StoreOf(key)->Modify([&](Hive& hive, bool* changed) {
    const LONG err = hive.Delete(path);
    *changed = err == ERROR_SUCCESS;
    return err;
  });
}

LONG RegCloseKey(HKEY key) {
  if (key == &g_hklm) return ERROR_SUCCESS;
  {
    std::lock_guard lock(g_handlesMu);
    if (key == nullptr || g_handles->erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

namespace registry {

std::string StoreProblem() { return Store::Current()->Problem(); }

LONG CheckStore(std::string* report) { return Store::Current()->Check(report); }

}  // namespace registry
