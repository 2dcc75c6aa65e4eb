// The header rules of program output.
#include "dynamic/cgi_output.h"

#include "http_text/http_date.h"
#include "server/answer.h"
#include "server/client_connection.h"
#include "server/header_block.h"
#include "server/request_end.h"
#include "shell/value_reader.h"
#include "text/ascii.h"

namespace dynamic {
namespace {

// Finds, reads, removes and rewrites header lines inside a program's output, and adds the server's
// own lines to the head. Lookups parse the output into HeaderValue entries whose LineStart points
// into that same text; offsets are taken from these pointers, so the entries must be parsed again
// after the text changes. The functions that edit the output report by how many bytes it shrank or
// grew, for callers that keep positions in it. For the head, AddCgiResponseHeaders calls
// AddConnectionHeader, which depends on the connection's state and its Chunked flag.
std::size_t LineEnd(std::string_view text, std::size_t from) {
  return std::min(text.find_first_of("\r\n", from), text.size());
}

// The line that begins at `at`, its line feed included.
std::size_t RemoveLineAt(std::string& output, std::size_t at) {
  const std::size_t feed = output.find('\n', at);
  const std::size_t end = feed == std::string::npos ? output.size() : feed + 1;
  output.erase(at, end - at);
  return end - at;
}

}  // namespace

std::vector<server::HeaderValue> OutputHeaders(std::string_view output) {
  return server::SplitHeaderBlock(output);
}

const server::HeaderValue* FindOutputHeader(const std::vector<server::HeaderValue>& headers,
                                            std::string_view name) {
  for (const server::HeaderValue& h : headers) {
    // Names are compared exactly, so `name` has to be in lower case. Lines without a value pointer
    // are passed over.
    if (h.Name == name && h.ValueStart != nullptr) return &h;
  }
  return nullptr;
}

// `line` must come from this very `output`, as its offset is the distance between two pointers,
// and it must contain a ':'.
std::size_t ValueOffset(std::string_view output, const server::HeaderValue& line) {
  std::size_t at = static_cast<std::size_t>(line.LineStart - output.data());
  at = output.find(':', at) + 1;
  while (at < output.size() && ascii::IsBlank(output[at])) ++at;
  return at;
}

std::string OutputHeaderValue(std::string_view output, const server::HeaderValue& line,
                              std::size_t max) {
  const std::size_t at = ValueOffset(output, line);
  // For an empty value the offset already stands at the line end, so the length is 0 and the
  // result is empty.
  return std::string(output.substr(at, std::min(LineEnd(output, at) - at, max)));
}

std::size_t RemoveOutputHeader(std::string& output, std::string_view name) {
  const std::vector<server::HeaderValue> headers = OutputHeaders(output);
  const server::HeaderValue* line = FindOutputHeader(headers, name);
  if (line == nullptr) return 0;
  // The offset is computed before the erase; afterwards the pointers in `headers` no longer match
  // the text.
  return RemoveLineAt(output, static_cast<std::size_t>(line->LineStart - output.data()));
}

std::size_t RemoveFirstLine(std::string& output) { return RemoveLineAt(output, 0); }

std::size_t ProcLocation(std::string& output, std::size_t at, std::string_view host,
                         std::string_view requestUrl) {
  // The value's line ends at its first CR, else its first LF, else with the output.
  std::size_t end = output.find('\r', at);
  if (end == std::string::npos) end = output.find('\n', at);
  if (end == std::string::npos) end = output.size();
  std::string_view value = std::string_view(output).substr(at, end - at);
  if (host.empty()) return 0;
  std::string absolute;
  if (!value.empty() && value.front() == '/') {
    absolute = "http://" + std::string(host) + std::string(value);
  } else if (value.find(':') == std::string_view::npos) {
    std::string base = "http://" + std::string(host) + std::string(requestUrl);
    // Drops the file name and keeps the slash, so that a relative value can simply be appended.
    base.erase(base.rfind('/') + 1);
    const std::size_t root = 7 + host.size() + 1;  // "http://host/"
    if (value.substr(0, 2) == "./") value.remove_prefix(2);
    while (value.substr(0, 3) == "../") {
      value.remove_prefix(3);
      // Up one folder, but never above the host's root.
      if (base.size() > root) {
        // The closing slash has to go first, or rfind would find it again and the base would never
        // get shorter.
        base.pop_back();
        base.erase(base.rfind('/') + 1);
      }
    }
    absolute = base + std::string(value);
  } else {
    return 0;
  }
  const std::size_t grown = absolute.size() - (end - at);
  output.replace(at, end - at, absolute);
  return grown;
}

bool RepeatLoneBlankLine(std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  // Everything before the final line feed must be a CR: "\r\n" becomes "\r\n\r\n", while "A:
  // 1\r\n" is left alone.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\r') return false;
  }
  text += text;
  return true;
}

bool StatusHasNoBody(std::string_view status) {
  // rfind with position 0 can match only at the beginning, so this is a prefix test that works
  // with or without a reason.
  return status.rfind("204", 0) == 0 || status.rfind("304", 0) == 0 ||
         (status.size() >= 3 && status[0] == '1' && status[1] >= '0' && status[1] <= '9');
}

bool WantsChunked(server::ClientConnection& c) {
  // VersionNumber is ten times the version: 10 is HTTP/1.0, which does not know chunked bodies,
  // and 11 is HTTP/1.1.
  return server::KeepsAlive(c) && c.request.VersionNumber > 10;
}

// Chunked must be decided before this call, because the header line is chosen from it.
void AddConnectionHeader(server::ClientConnection& c, std::string& head) {
  if (c.settings().HttpVersionHttp < 101) return;
  if (server::KeepsAlive(c) && c.request.VersionNumber <= 10) {
    // Without a length, only the close ends this answer's body for an HTTP/1.0 client.
    server::EndsConnection(c);
    head += "Connection: close\r\n";
  } else if (!server::KeepsAlive(c)) {
    head += "Connection: close\r\n";
  } else if (c.request.Chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  }
}

// Appends to `head` and leaves the status line and the final blank line to the caller. `output` is
// only searched, to avoid a second Last-Modified.
void AddCgiResponseHeaders(server::ClientConnection& c, std::string& head, std::int64_t time,
                           std::string_view output) {
  const std::string date = http_text::FormatHeaderDate(time);
  head += "MIME-Version: 1.0\r\nServer: VondrelWeb/1.42m\r\nDate: " + date + "\r\n";
  AddConnectionHeader(c, head);
  const shell::Settings& s = c.settings();
  if (s.SetNoCache) head += "Expires: -1\r\nPragma: no-cache\r\nCache-control: no-cache\r\n";
  if (s.SetLastModified && output.find("Last-Modified:") == std::string_view::npos &&
      output.find("Last-modified:") == std::string_view::npos) {
    head += "Last-Modified: " + date + "\r\n";
  }
}

}  // namespace dynamic
