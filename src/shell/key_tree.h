// The scalar values of a profile's key tree as one table: key, value name, reader kind, buffer
// capacity, default (literal or computed from what was loaded before it) and settings field, in
// the loader's order. The loader reads the rows group by group; the option pages find a row by its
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
  SwitchOwn,     // the key's own value "On"/"Off", rewritten when it is anything else
  Switch,        // a named "On"/"Off"
  Dword,         // REG_DWORD
  BinaryDword,   // 4 bytes written as REG_BINARY (the cache sizes)
  Number,        // decimal REG_SZ text
  Text,          // a text in a buffer of `capacity` bytes
  TextNonEmpty,  // a text; a stored empty text takes a non-empty default
  Path,          // a file path of 256 bytes, relative defaults put under DocumentRoot
};

// The groups in which the loader reads the rows, in its order: later defaults depend on what
// earlier groups loaded. Placed rows are read by the loader's own code where it needs the
// reader's result or where the row sits between lists.
enum class LoadGroup {
  Placed,
  ServerBasics,           // threads, HTTP versions, buffers, keep-alive
  Ports,                  // the server's, the proxy's and the parent proxy's ports
  VirtualHostSwitches,    // UseVirtualHost, the hot key, the host count
  IndexTexts,             // listing texts, the marker file, the default index names
  UserDirectories,
  OldScriptAlias,         // read between the CGI alias switches and names
  Authorization,          // SetPass and the options password
  ErrorDocuments,
  LogPaths,
  ProxyHeadersAndServers, // headers, the anonymous-FTP login, servers and parent proxies
  LogViewer,
  MimeListCounts,
  Perl,
  ServiceDesktop,
  Cache,
  Isapi,
  Cgi,                    // the CGI switches and the default MIME type
  ContentNegotiation,
  LogSwitches,            // the log switches, the MIME switch, LogClear, client names
  ServerSideIncludes,
  TrayIcon,
  Language,
  Service,
  ProxyPasses,            // what the proxy passes
  AccessControl,
  SimultaneousDownloads,
  ProxyAccessRule,
  DialUp,
  FeatureSwitches,        // index, messages, start-up, cache, servers, DAV, ExtAlias, Cgi
  Socks,
};

// What the loader knows when it computes a default.
struct LoadState {
  // What a tree written by an older release needs, by the version stored in it (a new profile
  // gets all three).
  bool MoveScriptAliasToCgiAliases = false;  // up to 107: the old script alias becomes row 0
  bool ResetCacheSize = false;               // up to 108: CacheSize becomes 0
  bool ResetDefaultEncoding = false;         // up to 133: DefaultEncoding becomes "(identity)"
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
                              int Settings::*, std::string Settings::*, std::atomic<double> Settings::*>;

struct ValueDef {
  const char* key;   // below the profile's key; "" is the profile's key itself
  const char* name;  // nullptr: the key's own value
  ValueKind kind;
  unsigned capacity;  // text kinds: the buffer's bytes
  Default def;
  FieldRef field;
  // A tree whose DefaultEncoding is reset: the default replaces the stored text.
  bool forcedWhenEncodingReset = false;
  double scale = 1.0;  // a double field holds the stored number times this
  LoadGroup group = LoadGroup::Placed;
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
