// How registry key and value names compare and how a key path splits into names. Names compare
// without ASCII letter case, but a byte that follows a code page 932 lead byte is a trail byte
// (0x40-0xFC covers 'A'-'Z', 'a'-'z' and '\\') and is neither folded nor taken for a separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

using KeyPath = std::vector<std::string>;

// True when the two names are the same registry name.
bool NamesEqual(std::string_view a, std::string_view b);

// The name with its ASCII letters lowered (trail bytes kept): equal for equal names, for hashing.
std::string FoldName(std::string_view name);

// Splits "A\B\C" into its names. One trailing '\' is accepted; an empty name inside the path (a
// leading '\' or "A\\B") makes it invalid (nullopt). Null and "" give the empty path.
std::optional<KeyPath> SplitKeyPath(const char* path);
std::optional<KeyPath> SplitKeyPath(std::string_view path);

// True when the path lies in the synthesised SOFTWARE\Classes subtree (the key itself included).
bool InClassesTree(const KeyPath& path);

}  // namespace registry
