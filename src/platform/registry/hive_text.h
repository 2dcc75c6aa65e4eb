// The store's text form, as pure functions over bytes (no I/O, so they can be tested and fuzzed):
//
//   ; comment
//   [SOFTWARE\Vondrel\default\ServerPort]
//   @=sz:"80"
//   "MAX_THREAD"=dword:00000032
//   "CacheMinSize"=hex:00,20,03,00
//   "Other"=hex(2):41,00
//
// The file is ASCII (so UTF-8) and round-trips exact bytes. In quoted names and sz data, printable
// ASCII stands as is except '"' and '\' (written \" and \\); every other byte is \xNN. In a key
// path '\' separates names, so a name's own '%', '\' and non-printable bytes are written %NN.
// Keys are written parent first, subkeys in creation order; values in insertion order. A REG_SZ
// holds any bytes, a REG_DWORD of exactly 4 bytes is dword:, REG_BINARY is hex:, other kinds (and
// a REG_DWORD of another length) are hex(kind):.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace registry {

struct ParseResult {
  bool ok = false;
  Hive hive;
  size_t errorLine = 0;  // 1-based line of the first fault when !ok
  std::string error;     // what is wrong with that line
};

// Reads a whole store text. Sections may repeat (they merge) and a repeated value replaces the
// earlier one in its place; anything else that is not understood fails the parse.
ParseResult ParseHive(std::string_view text);

// The whole hive, with its header comment.
std::string SerializeHive(const Hive& hive);

// The sections of key and every key below it; path is key's full path (empty for the root, whose
// own section is not written: the root holds no values).
std::string SerializeKeys(const Key& key, const KeyPath& path);

// The comment line that opens every store and export file.
extern const char kHiveHeader[];

}  // namespace registry
