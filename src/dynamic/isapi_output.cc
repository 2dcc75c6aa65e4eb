// What an ISAPI extension writes: the header block's rules.
#include "dynamic/isapi_output.h"

#include <algorithm>
#include <cstring>

namespace dynamic {

std::string LfToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Just past the blank line that ends the header block in this piece, or npos.
std::size_t HeaderEnd(const IsapiWriteState& state, std::string_view data) {
  if (state.lineEnded) {
    if (StartsWith(data, "\r\n")) return 2;
    if (StartsWith(data, "\n")) return 1;
  }
  const std::size_t crlf = data.find("\r\n\r\n");
  const std::size_t lf = data.find("\n\n");
  std::size_t end = std::string_view::npos;
  if (crlf != std::string_view::npos) end = crlf + 4;
  if (lf != std::string_view::npos) end = std::min(end, lf + 2);
  return end;
}

}  // namespace

IsapiPiece TakeIsapiPiece(IsapiWriteState& state, std::string_view data,
                          std::string_view statusLine,
                          const std::function<std::string()>& connectionHeader) {
  IsapiPiece piece;
  if (state.nothingWritten) {
    if (!StartsWith(data, "HTTP/")) piece.head = statusLine;
    state.nothingWritten = false;
  }
  if (!state.inHeader) {
    piece.body = data;
    return piece;
  }
  const std::size_t end = HeaderEnd(state, data);
  if (end == std::string_view::npos) {
    piece.head += LfToCrLf(data);
    state.lineEnded = !data.empty() && data.back() == '\n';
    return piece;
  }
  // The block converted up to and including its blank line, which is put back after the
  // connection line.
  std::string block = LfToCrLf(data.substr(0, end));
  block.resize(block.size() - 2);
  piece.head += block + connectionHeader() + "\r\n";
  piece.body = data.substr(end);
  state.inHeader = false;
  return piece;
}

namespace {

// The body of an #exec cgi piece while its header block is open.
std::string TakeExecBody(IsapiSsiState& state, std::string_view data) {
  std::size_t end = std::string_view::npos;
  for (std::string_view mark : {"\r\n\r\n", "\n\n", "\r\r"}) {
    const std::size_t at = data.find(mark);
    if (at != std::string_view::npos) end = std::min(end, at + mark.size());
  }
  if (end == std::string_view::npos && state.lineEnded && !data.empty() &&
      (data[0] == '\n' || StartsWith(data, "\r\n"))) {
    end = 0;
  }
  if (end == std::string_view::npos) {
    state.lineEnded = !data.empty() && data.back() == '\n';
    return {};
  }
  while (end < data.size() && (data[end] == '\r' || data[end] == '\n')) ++end;
  // The block has ended here, whether or not a body follows in this piece.
  state.inHeader = false;
  return std::string(data.substr(end));
}

}  // namespace

std::string TakeSsiPiece(IsapiSsiState& state, std::string_view data, bool cgiExec,
                         bool streamed) {
  if (cgiExec) return state.inHeader ? TakeExecBody(state, data) : std::string(data);
  const bool statusLine = StartsWith(data, "HTTP/1.");
  if (!state.firstSeen) {
    if (streamed) {
      if (statusLine) {
        state.firstSeen = true;
        return {};
      }
      state.writing = true;
      return std::string(data);
    }
    state.firstSeen = true;
    if (statusLine) return {};
    state.writing = true;
    return std::string(data);
  }
  if (!state.writing) {
    if (data.find(": ") != std::string_view::npos) return {};
    state.writing = true;
  }
  return std::string(data);
}

bool CopyOut(std::string_view text, void* buffer, std::uint32_t* size) {
  if (size == nullptr || *size >= 0x80000000u) return false;
  const std::uint32_t needed = static_cast<std::uint32_t>(text.size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return false;
  }
  std::memcpy(buffer, text.data(), text.size());
  static_cast<char*>(buffer)[text.size()] = '\0';
  *size = needed;
  return true;
}

}  // namespace dynamic
