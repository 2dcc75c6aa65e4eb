// The conventions of the pages' registry writers. Keys of the profile are opened with the
// settings' access mask and never created: a key that does not open is skipped, as is a failed
// write, without a message. On/Off settings are REG_SZ "On" or "Off"; every REG_SZ is written with
// the length of its text, without a terminating zero; numbers the loader keeps as text are REG_SZ
// in decimal. A list is rewritten whole: its count set, its old values deleted (all values of one
// kind, or those the old entries named) and one value written per entry.
#pragma once

#include <string>
#include <vector>

#include "shell/registry_key.h"

namespace options {

// Opens "SOFTWARE\Vondrel\<profile>\<subKey>" (the profile's own key for an empty subKey).
LONG OpenPageKey(shell::RegKey& key, REGSAM access, const std::string& profile, const std::string& subKey);

LONG SetOnOff(const shell::RegKey& key, const char* name, BYTE flag);
LONG SetDecimal(const shell::RegKey& key, const char* name, long value);

// Deletes every value of the kind; `keepDefault` spares the key's own (unnamed) value.
void DeleteValuesOfKind(const shell::RegKey& key, DWORD type, bool keepDefault = false);
// Deletes the values of these names (those the old entries of a list were stored under).
void DeleteNamedValues(const shell::RegKey& key, const std::vector<std::string>& names);

}  // namespace options
