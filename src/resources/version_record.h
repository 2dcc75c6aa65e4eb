// The program's version record: what the version resource of the program file held, kept as data
// here. It has one translation (the language in the high and the code page in the low 16 bits of
// "\StringFileInfo\%08lx\...") and its string values by name. The About box shows ProductName (the
// program's short name) and ProductVersion ("1.4") around its own " Version 1.42m", and
// LegalCopyright; the record has no SpecialBuild.
#pragma once

#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"

namespace resources {

struct VersionString {
  std::string_view name;
  std::string_view value;
};

struct VersionRecord {
  WORD language;
  WORD codePage;
  std::vector<VersionString> strings;
};

const VersionRecord& ProgramVersion();
// The value named `name` (exact name), or null when the record has none.
const std::string_view* FindVersionString(const VersionRecord& record, std::string_view name);

}  // namespace resources
