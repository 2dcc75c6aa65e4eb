// The library's gateway, SOCKS, error and trace log lines, written only while their paths are set.
#include "libs/torlan/gateway_log.h"

#include <optional>

#include "libs/torlan/gateway_io.h"
#include "libs/torlan/library_state.h"

namespace torlan {
namespace {

// Appends entries to the log files through the program's appendLog, looking up the path anew for
// each entry and dropping the entry when the path is unset or empty or the call is missing.
void Write(const std::optional<std::string>& path, std::string_view text, bool stamped) {
  const GatewayCalls* calls = Calls();
  if (!path || path->empty() || calls == nullptr || calls->appendLog == nullptr) return;
  calls->appendLog(path->c_str(), text.data(), static_cast<int>(text.size()), stamped);
}

}  // namespace

void WriteGatewayLog(const std::string& text) { Write(CurrentLogFiles().gateway, text + "\r\n", true); }

void WriteSocksLog(const std::string& text) { Write(CurrentLogFiles().socks, text + "\r\n", true); }

void WriteErrorLog(const std::string& text) { Write(CurrentLogFiles().error, text + "\r\n", true); }

bool TraceOn() {
  const auto path = CurrentLogFiles().trace;
  return path && !path->empty();
}

// The data goes in as it came, zero bytes included, since Write passes the length along.
void WriteTrace(std::string_view who, bool toServer, const char* data, int length) {
  const std::optional<std::string> path = CurrentLogFiles().trace;
  if (!path || length <= 0) return;
  std::string entry(who);
  entry += toServer ? " to server, " : " to client, ";
  entry += std::to_string(length) + " bytes:\r\n";
  entry.append(data, static_cast<std::size_t>(length));
  entry += "\r\n";
  Write(path, entry, true);
}

// Accepts 1 to 255 bytes without spaces, control characters or 0x7f; bytes from 0x80 up pass.
bool IsCleanName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    // Where char is signed, 0x80 and above would be negative and fail the test for 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return false;
  }
  return true;
}

}  // namespace torlan
