// The scalar values of a profile's key tree as one table: key, value name, reader kind, buffer
// capacity, default (literal or computed from what was loaded before it) and settings field, in
// the loader's order. The loader reads the rows step by step; the option pages find a row by its
// field to write a value back with the same key, name and kind. Lists and the few values with a
// rule of their own are the loader's code (settings_loader.h).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "shell/settings.h"

namespace shell {

// The reader of each kind (value_reader.h).
enum class ValueKind {
  SwitchOwn,    // SW-D: the key's own value "On"/"Off"
  Switch,       // SW: a named "On"/"Off"
  Dword,        // DW: REG_DWORD
  BinaryDword,  // 4 bytes written as REG_BINARY (the cache sizes)
  Number,       // NUM: decimal REG_SZ text
  Text,         // SZ n
  TextNonEmpty, // SZ n, a stored empty text takes a non-empty default
  Path,         // PATH: SZ 256 with relative defaults under DocumentRoot
};

// What the loader knows when it computes a default.
struct LoadState {
  bool MigrationA = false;  // the old script alias becomes CGI alias 0
  bool MigrationB = false;  // CacheSize reset to 0
  bool MigrationC = false;  // DefaultEncoding forced to "(identity)"
  bool RootExisted = false; // the profile's key existed before this start
  bool StoredVersionAtMost125 = false;
  bool ServerPortCreated = false;  // the ServerPort key had to be created
  bool LogPathExisted = false;     // the LogPath key existed
  bool DocumentRootExisted = false;
  bool JapaneseSystem = false;
  bool IsNT3 = false;
  std::string CurrentDirectory;
  std::string LoginName;  // empty when it cannot be read
  std::string Desktop;
  std::string PerlProgram;
};

// A default: a literal number or text, or one computed from the settings loaded so far.
struct DefaultValue {
  long long number = 0;
  std::string text;
};
using ComputedDefault = DefaultValue (*)(const Settings&, const LoadState&);

struct Default {
  long long number = 0;
  const char* text = nullptr;
  ComputedDefault computed = nullptr;
};

using FieldRef = std::variant<Switch Settings::*, DWORD Settings::*, std::atomic<DWORD> Settings::*,
                              int Settings::*, std::string Settings::*, double Settings::*>;

struct ValueDef {
  // Loader step. 0: the loader's code reads the row where it needs the reader's result or where
  // the row sits between lists.
  int step;
  const char* key;   // below the profile's key; "" is the profile's key itself
  const char* name;  // nullptr: the key's own value
  ValueKind kind;
  unsigned capacity;  // text kinds: the buffer's bytes
  Default def;
  FieldRef field;
  bool forcedByMigrationC = false;  // SZ n forced when migration C applies
  double scale = 1.0;               // a double field holds the stored number times this
};

// Every row, in the loader's order.
const std::vector<ValueDef>& ValueDefs();

// The row of a field, or null (list fields and values with rules of their own have none). A field
// read twice (ErrorLog: its own key first, then Log "Error") gives its last row, the one written.
const ValueDef* FindValueDef(const FieldRef& field);

// The registry key path of a row for a profile.
std::string ValueKeyPath(const std::string& profile, const ValueDef& def);

// Writes a field's current value back in its row's kind (switches "On"/"Off", numbers as their
// kind stores them). Opens the key, never creates it. Returns the registry's result.
LONG StoreValue(const Settings& settings, const ValueDef& def);

}  // namespace shell
