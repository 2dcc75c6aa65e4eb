// ANSI path -> Linux path.
#include "platform/win32/os_path.h"

#include "platform/win32/text_cp932.h"
#include "platform/win32/win32_errors.h"

namespace win32 {

// Refuses a null or empty name before converting, and drops the result of an inexact conversion,
// so callers never get an altered path.
std::optional<std::string> OsPathFromAnsi(const char* name) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_PATH_NOT_FOUND, std::nullopt);
  bool exact = true;
  std::string path = cp932::Utf8FromAnsi(name, &exact);
  if (!exact) return Fail(ERROR_INVALID_NAME, std::nullopt);
  return path;
}

}  // namespace win32
