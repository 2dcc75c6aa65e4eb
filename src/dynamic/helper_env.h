// The environment block a CGI start hands to the helper program: one line per variable of a
// fixed list that the run has, "NAME$value\n", the request's HTTP_ variables after
// DOCUMENT_ROOT, and an empty line at the end. A value is cut at 8191 characters (HTTP_ ones at
// 1023); a line that would take the block past 0x3fffe characters is left out, so the block,
// its last line feed and a zero always fit the 0x40000 bytes of "env0". The PHP authentication
// variables are never passed.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/environment_block.h"

namespace dynamic {

inline constexpr std::size_t kHelperEnvSize = 0x40000;

// BuildHelperEnv: the block for the run's variables, without its zero.
std::string BuildHelperEnv(const win32::EnvironmentBlock& variables);

}  // namespace dynamic
