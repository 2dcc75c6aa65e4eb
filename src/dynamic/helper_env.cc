// The helper program's environment block.
#include "dynamic/helper_env.h"

#include <optional>
#include <string_view>

namespace dynamic {
namespace {

// Builds the text that carries a CGI run's variables to the helper program. BuildHelperEnv goes
// through one fixed list, then the HTTP_ entries in the order the environment holds them, then a
// second list, and AppendHelperEnvLine decides for each whether its line goes in. A variable that
// is in neither list and lacks the HTTP_ prefix is not passed.
constexpr std::size_t kLinesMax = 0x3fffe;
constexpr std::size_t kValueMax = 8191;
constexpr std::size_t kHttpValueMax = 1023;

constexpr const char* kBefore[] = {"SERVER_NAME",       "SERVER_CONFIG", "SERVER_SOFTWARE",
                                   "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
                                   "REQUEST_METHOD",    "REQUEST_URI",     "DOCUMENT_ROOT"};
constexpr const char* kAfter[] = {
    "CONTENT_TYPE",  "QUERY_STRING", "CONTENT_LENGTH", "REMOTE_HOST",   "REMOTE_ADDR",
    "REMOTE_PORT",   "SCRIPT_NAME",  "SCRIPT_FILENAME", "PATH_INFO",    "PATH_TRANSLATED",
    "AUTH_TYPE",     "REMOTE_USER",  "REMOTE_IDENT",   "DATE_LOCAL",    "DATE_GMT",
    "LAST_MODIFIED", "DOCUMENT_NAME", "DOCUMENT_URI",  "REDIRECT_STATUS"};

// AppendHelperEnvLine: the variable's line, when it is set and the line fits.
void AppendHelperEnvLine(std::string_view name, const std::optional<std::string>& value,
                         std::size_t max, std::string& block) {
  // An unset variable gives no line, while one set to an empty value gives "NAME$".
  if (!value) return;
  std::string line(name);
  line += '$';
  line.append(*value, 0, max);
  line += '\n';
  // A line goes in whole or not at all, and a shorter one may still fit later: at 0x3fff0
  // characters a line of 14 fits, one of 15 does not.
  if (block.size() + line.size() <= kLinesMax) block += line;
}

}  // namespace

std::string BuildHelperEnv(const win32::EnvironmentBlock& variables) {
  std::string block;
  for (const char* name : kBefore) AppendHelperEnvLine(name, variables.Get(name), kValueMax, block);
  for (const std::string& entry : variables.entries()) {
    const std::size_t equals = entry.find('=');
    if (entry.rfind("HTTP_", 0) != 0 || equals == std::string::npos) continue;
    AppendHelperEnvLine(std::string_view(entry).substr(0, equals), entry.substr(equals + 1),
                        kHttpValueMax, block);
  }
  for (const char* name : kAfter) AppendHelperEnvLine(name, variables.Get(name), kValueMax, block);
  block += '\n';
  return block;
}

}  // namespace dynamic
