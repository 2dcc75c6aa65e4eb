// The version record's values.
#include "resources/version_record.h"

namespace resources {

// Holds the version values and looks them up by name. The record is built on the first call and
// lives until the program ends, so references to it stay valid. Language 0x0411 and code page 932
// (0x03A4) give the key 041103a4.
const VersionRecord& ProgramVersion() {
  static const VersionRecord record{0x0411, 932,
                                    {{"CompanyName", "The VONDREL developers"},
                                     {"FileDescription", "VONDREL Daemon"},
                                     {"FileVersion", "1.42m"},
                                     {"InternalName", "vondrel"},
                                     {"LegalCopyright", "Copyright (C) The VONDREL developers"},
                                     {"OriginalFilename", "vondrel"},
                                     {"ProductName", "VONDREL"},
                                     {"ProductVersion", "1.4"}}};
  return record;
}

// The pointer leads into the record's own list, so it is valid only while that list is unchanged.
// Asking for SpecialBuild gives null.
const std::string_view* FindVersionString(const VersionRecord& record, std::string_view name) {
  for (const VersionString& entry : record.strings) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

}  // namespace resources
