// The loader's working state, shared by its order of loading (settings_loader.cc) and its list
// procedures (settings_lists.cc). Private to the loader.
#pragma once

#include <string>
#include <vector>

#include "shell/key_tree.h"
#include "shell/registry_key.h"
#include "shell/settings_loader.h"
#include "shell/value_reader.h"

namespace shell::loader {

// A count as the loader uses it: bounded to kMaxListRows.
inline DWORD Bounded(DWORD count) { return count < kMaxListRows ? count : kMaxListRows; }

// The values of a key of one kind, in enumeration order, at most limit of them. Values whose
// name or data do not fit the bounds are skipped, and so are those with an empty name or data
// when asked.
std::vector<EnumeratedValue> EnumValues(const RegKey& key, DWORD type, DWORD limit,
                                        std::size_t nameCapacity, std::size_t dataCapacity,
                                        bool needName = false, bool needData = false);

class Loader {
 public:
  Loader(Settings& settings, const LoaderEnvironment& env);
  LoadResult Run();

  // Full path of a key below the profile's key ("" is the profile's key).
  std::string Key(const std::string& relative) const;
  // Reads one row by its kind. The result is the reader's (see value_reader.h).
  bool ReadRow(const ValueDef& def);
  // Reads the row of a field that the code places itself (LoadGroup::Placed).
  bool ReadField(const FieldRef& field);
  // Reads the rows of a group in table order.
  void ReadGroup(LoadGroup group);
  // The default of a row, literal or computed from what was loaded so far.
  DefaultValue DefaultOf(const ValueDef& def) const;

  // The list procedures (settings_lists.cc), in loader order.
  void LoadVirtualHosts();
  void LoadHostIndexes();
  void LoadHostUserDirs();
  void LoadCgiAliases();
  void LoadAliases();
  void LoadOldPrograms();
  void LoadAuthorizationRows();
  void LoadGateways();
  void LoadMimeTypes();
  void LoadPrograms();
  void LoadNegotiation();
  void LoadNotifyIcon();
  void LoadIpRules();
  void LoadSocks();

  Settings& s;
  const LoaderEnvironment& env;
  LoadState st;
  ValueReader reader;
  std::string root;
  LoadResult result;
};

}  // namespace shell::loader
