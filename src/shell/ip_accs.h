// IPAccs: one IP access rule, a URL path with the address patterns allowed and denied there
// (patterns separated by ", "). The access check and the Access Control page read these records.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

namespace shell {

class IPAccs {
 public:
  IPAccs() = default;  // an empty rule, not in force
  virtual ~IPAccs() = default;
  IPAccs(const IPAccs&) = default;
  IPAccs& operator=(const IPAccs&) = default;

  void CopyFrom(const IPAccs& other) { *this = other; }
  // Exact comparison, letter case included.
  bool Differs(const IPAccs& other) const {
    return Valid != other.Valid || Path != other.Path || AllowIP != other.AllowIP ||
           DenyIP != other.DenyIP;
  }

  BYTE Valid = 0;
  std::string Path;
  std::string AllowIP;
  std::string DenyIP;
};

}  // namespace shell
