// Path names at the boundary to Linux: the system's code holds them in the ANSI code page, Linux
// takes UTF-8 on a Japanese system (other systems pass the bytes unchanged).
#pragma once

#include <optional>
#include <string>

namespace win32 {

// The name as Linux takes it. Null with ERROR_PATH_NOT_FOUND for a null or empty name, with
// ERROR_INVALID_NAME for one that is not valid in the ANSI code page.
std::optional<std::string> OsPathFromAnsi(const char* name);

}  // namespace win32
