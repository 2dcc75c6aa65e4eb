// Helpers for the shell's tests: put values into the registry store and look at what is stored,
// through the registry calls (so the tests do not depend on the store's file layout), and a
// loader environment with fixed facts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "shell/settings_loader.h"

namespace shelltest {

// A stored value: kind and exact bytes.
struct Stored {
  DWORD type = REG_NONE;
  std::string bytes;
  bool operator==(const Stored& o) const { return type == o.type && bytes == o.bytes; }
};

inline Stored Sz(const std::string& text) { return {REG_SZ, text}; }
Stored Dword(DWORD number);

// Full paths below HKEY_LOCAL_MACHINE; a null or empty name is the key's own value.
void Put(const std::string& key, const char* name, const Stored& value);
void PutKey(const std::string& key);
std::optional<Stored> Get(const std::string& key, const char* name);
bool KeyExists(const std::string& key);
// The value names of a key in enumeration order.
std::vector<std::string> ValueNames(const std::string& key);

// The profile "default"'s key followed by "\\" and a relative path ("" for the key itself).
std::string P(const std::string& relative);

// Fixed facts: current folder /srv/www, login name "alice", computer "marlid-host", perl at
// /usr/bin/perl, a fixed clock, no folder change and no rotation unless a test sets them.
shell::LoaderEnvironment TestEnvironment();

}  // namespace shelltest
