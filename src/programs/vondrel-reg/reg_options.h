// The command line of vondrel-reg (the verbs and switches of the usual reg command) and the
// conversions between the typed data and the stored bytes of each value kind.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace vondrelreg {

enum class Verb { kHelp, kQuery, kAdd, kDelete, kExport, kImport };

struct Options {
  Verb verb = Verb::kHelp;
  std::string storePath;     // --store PATH: the store file instead of the usual one
  std::string keyPath;       // below HKEY_LOCAL_MACHINE, as typed; "" is the root
  bool hasKey = false;       // export: a key was given
  bool hasValue = false;     // /v NAME or /ve
  std::string valueName;     // "" for /ve
  bool recurse = false;      // /s
  bool hasType = false;      // /t
  DWORD type = REG_SZ;
  bool hasData = false;      // /d
  std::string data;          // the argument's bytes as they are
  bool force = false;        // /f: no question before overwriting or deleting
  bool overwriteFile = false;  // /y: export replaces an existing file without asking
  std::string file;          // export and import
};

// Parses the arguments that follow the program name. False with *error (the text after
// "ERROR: ") when they are not a valid command.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// "HKLM\A\B" or "HKEY_LOCAL_MACHINE\A\B" (any letter case) → "A\B". False for other roots.
bool ParseKeyName(const std::string& text, std::string* path);

// The stored bytes of /d for a kind: REG_SZ as given, REG_DWORD from decimal or 0x hex,
// REG_BINARY from hex digits. False with *error when the text does not fit the kind.
bool EncodeData(DWORD type, const std::string& text, std::string* bytes, std::string* error);

// "REG_SZ", "REG_DWORD", ...; and the data as query shows it.
std::string TypeName(DWORD type);
std::string FormatData(DWORD type, const std::string& bytes);

extern const char kUsage[];

}  // namespace vondrelreg
