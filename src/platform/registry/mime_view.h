// The read-only HKLM\SOFTWARE\Classes view: one subkey ".ext" per extension of /etc/mime.types,
// each holding the REG_SZ value "Content Type". The server looks content types up there; nothing
// can be written. ParseMimeTypes is pure; MimeView rereads the file when it changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace registry {

struct MimeEntry {
  std::string key;   // ".html"
  std::string type;  // "text/html"
};

// The value name every ".ext" key holds.
inline constexpr char kContentTypeValue[] = "Content Type";

struct MimeTable {
  std::vector<MimeEntry> entries;                  // in file order: the subkeys' order
  std::unordered_map<std::string, size_t> byName;  // FoldName(key) -> index
};

// The lines "type ext ext ..." of a mime.types text in file order; '#' starts a comment. An
// extension listed twice keeps its first type. Extensions holding '\' are left out (they would
// read as a key path).
MimeTable ParseMimeTypes(std::string_view text);

// The current table of the mime.types file (empty when it cannot be read). Thread-safe.
std::shared_ptr<const MimeTable> CurrentMimeTable();

// Finds an entry by key name (".HTML" finds ".html"); null when none.
const MimeEntry* FindMimeEntry(const MimeTable& table, std::string_view keyName);

}  // namespace registry
