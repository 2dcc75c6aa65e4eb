// A program's status and header lines.
#include "dynamic/cgi_header_lines.h"

namespace dynamic {

// Checks and completes the status and header text a program supplies before it enters an answer's
// head. ProgramStatus validates a status and takes a missing reason from ReasonOfCode,
// CleanHeaderBlock rebuilds a block line by line with uniform line ends, and FitsOneHeaderLine
// tests a single text. The functions share no state and work on their arguments alone.
std::string_view ReasonOfCode(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 500: return "Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Server busy";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // An empty reason is no error: ProgramStatus then passes on the bare code, so "299" stays
    // "299".
    default: return {};
  }
}

// Checks run from cheap to specific: three digits, the range, then what follows them. "99" is too
// short, "099" and "600" are out of range, and "4040" fails because its fourth character is not a
// blank.
std::optional<std::string> ProgramStatus(std::string_view value) {
  if (value.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (value[i] < '0' || value[i] > '9') return std::nullopt;
  }
  const int code = (value[0] - '0') * 100 + (value[1] - '0') * 10 + (value[2] - '0');
  if (code < 100 || code > 599) return std::nullopt;
  if (value.size() > 3 && value[3] != ' ' && value[3] != '\t') return std::nullopt;
  // Text after the code means the program gave its own reason, and the value is kept unchanged.
  // "404" and "404 " followed by blanks alone both fall through and become "404 Not Found".
  if (value.find_first_not_of(" \t", 3) != std::string_view::npos) return std::string(value);
  const std::string_view reason = ReasonOfCode(code);
  std::string status(value.substr(0, 3));
  if (!reason.empty()) status += " " + std::string(reason);
  return status;
}

// `dropped` may be null when the caller does not need the rejected lines. A last line without a
// line feed still gets CR LF, so the result can be longer than the input.
std::string CleanHeaderBlock(std::string_view block, std::vector<std::string>* dropped) {
  std::string clean;
  clean.reserve(block.size() + 16);
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? block.size() : end + 1;
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(at, end - at);
    // The CRs before the line feed end the line, as FindBodyStart takes them.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Advanced before the CR test, so that a dropped line is passed over too.
    at = next;
    // The trailing CRs are gone by now, so a CR found here is inside the line: "A: 1\r\r\n" goes
    // out as "A: 1", but "A: 1\rB: 2\n" is dropped whole.
    if (line.find('\r') != std::string_view::npos) {
      if (dropped != nullptr) dropped->emplace_back(line);
      continue;
    }
    clean += line;
    clean += "\r\n";
  }
  return clean;
}

bool FitsOneHeaderLine(std::string_view text) {
  // The length 3 is given because the set contains a zero byte; built from the literal alone, the
  // view would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace dynamic
