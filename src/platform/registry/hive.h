// The registry tree in memory: keys with their subkeys in creation order and their values in
// insertion order. Pure data and lookups, no I/O; registry_store.h keeps it in step with the file.
// Every hive holds SOFTWARE and SOFTWARE\Classes, the keys that always exist under HKLM.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/names.h"
#include "platform/win32/win_types.h"

namespace registry {

struct Value {
  std::string name;  // the first spelling; "" is the key's own value
  DWORD type = 0;
  std::string data;  // the exact bytes stored
  bool operator==(const Value&) const = default;
};

struct Key {
  std::string name;  // the first spelling
  std::vector<Value> values;
  std::vector<Key> subkeys;

  Value* FindValue(std::string_view valueName);
  const Value* FindValue(std::string_view valueName) const;
  Key* FindSubkey(std::string_view keyName);
  const Key* FindSubkey(std::string_view keyName) const;
  // Sets a value; an existing one keeps its place and spelling. True when anything changed.
  bool SetValue(std::string_view valueName, DWORD type, std::string_view data);
  // True when the value existed.
  bool DeleteValue(std::string_view valueName);
  bool operator==(const Key&) const = default;
};

class Hive {
 public:
  Hive();

  Key& root() { return root_; }
  const Key& root() const { return root_; }

  Key* Find(const KeyPath& path);
  const Key* Find(const KeyPath& path) const;
  // Finds the key, creating every missing level; *created tells whether the last one was new.
  Key& Create(const KeyPath& path, bool* created);
  // Removes a key that has no subkeys: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, or
  // ERROR_ACCESS_DENIED for a key with subkeys or for one of the keys that always exist.
  LONG Delete(const KeyPath& path);

  // Copies every key and value of other into this hive (keys created as needed, values set in
  // place). True when anything changed.
  bool Merge(const Hive& other);

  bool operator==(const Hive&) const = default;

 private:
  Key root_;
};

}  // namespace registry
