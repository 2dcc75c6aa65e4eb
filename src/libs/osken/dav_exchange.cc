// The shared pieces of the library's answers.
#include "libs/osken/dav_exchange.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "text/ascii.h"
#include "text/date_text.h"

namespace osken {
namespace {

// Puts the server's callbacks and one request record behind small calls, and holds the text
// helpers that answers are built from. Bodies come in through readBody in pieces of 16 KiB:
// ReadXmlBody builds on ReadBody, which turns to DropBody once a body is too large. Answer joins
// the header and body into one string, sends it, then logs it. The flag below is the one piece of
// state shared between requests, atomic so that it can be set while other threads read it.
std::atomic<bool> errorLogOn{false};

// Bytes of the UTF-8 sequence at text[i], 0 when none begins there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  // Unsigned, because where char is signed a byte of 0x80 or more would be negative and pass as
  // ASCII.
  const auto c = static_cast<unsigned char>(text[i]);
  // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
  // so 3. A continuation byte such as 0x82 matches no case and gives 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text counts as none, which also keeps the loop below
  // within the view.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

bool ErrorLogOn() { return errorLogOn; }
void SetErrorLogOn(bool on) { errorLogOn = on; }

const char* Exchange::Header(const char* name) const {
  return server_.header != nullptr ? server_.header(server_.context, name) : nullptr;
}

bool Exchange::DropBody() {
  // Only a length of exactly 0 skips the reads; any other value goes on to the loop.
  if (request_.contentLength == 0) return true;
  // Whatever was read of the body before, the server's reads tell where it ends.
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    // A positive result is a count of bytes, 0 the end of the body, a negative one a failed read.
    const int n = server_.readBody(server_.context, buffer.data(), static_cast<int>(buffer.size()));
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

int Exchange::ReadBody(std::string* body) {
  body->clear();
  // A declared length above the limit is refused before anything is stored.
  if (request_.contentLength > kBodyLimit) return DropBody() ? 413 : 400;
  if (request_.contentLength == 0) return 0;
  std::vector<char> buffer(16 * 1024);
  for (;;) {
    const int n = server_.readBody(server_.context, buffer.data(), static_cast<int>(buffer.size()));
    if (n == 0) return 0;
    if (n < 0) return 400;
    // A chunked body says its length only at its end.
    if (body->size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kBodyLimit)) {
      // No partial body is left to the caller. With 1,048,000 bytes held, a piece of 16,384 passes
      // the limit of 1,048,576 and ends here; a body of exactly the limit is accepted.
      body->clear();
      return DropBody() ? 413 : 400;
    }
    body->append(buffer.data(), static_cast<std::size_t>(n));
  }
}

int Exchange::ReadXmlBody(std::optional<XmlElement>* document) {
  document->reset();
  std::string body;
  if (const int status = ReadBody(&body)) return status;
  // A body of nothing but white space counts as no body, not as malformed XML.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return 0;
  *document = ParseXml(body);
  return *document ? 0 : 400;
}

std::string Exchange::ContentType(const std::string& url) {
  // Starts as an empty string, so the result is empty when the server gives no such function.
  char type[256] = "";
  if (server_.contentType != nullptr) server_.contentType(server_.context, url.c_str(), type, sizeof type);
  return type;
}

std::string Exchange::MappedRoot(const std::string& url) {
  char root[4096];
  // The order of the tests matters: root has no initial value and is read only after the call has
  // returned 0.
  if (server_.mappedRoot == nullptr || server_.mappedRoot(server_.context, url.c_str(), root, sizeof root) != 0)
    return {};
  return root;
}

bool Exchange::Listable(const std::string& url) {
  if (WriteAllowed()) return true;
  return server_.listable != nullptr && server_.listable(server_.context, url.c_str()) != 0;
}

bool Exchange::IsOwnFile(const std::string& path) {
  return server_.ownFile != nullptr && server_.ownFile(server_.context, path.c_str()) != 0;
}

int Exchange::Answer(int status, std::string_view extraLines, std::string_view contentType,
                     std::string_view body) {
  char statusLine[64];
  // The buffer must hold the whole line, since a cut would lose its CR LF. "HTTP/1.1 413 Request
  // Entity Too Large" with its CR LF takes 39 characters of the 63 available.
  std::snprintf(statusLine, sizeof statusLine, "%s %d %s\r\n", request_.protocol, status,
                ReasonPhrase(status));
  std::string text = statusLine;
  text += "Server: ";
  text += request_.serverName;
  text += "\r\nDate: ";
  text += HttpDate(std::time(nullptr));
  text += "\r\n";
  text += extraLines;
  if (!contentType.empty()) {
    text += "Content-Type: ";
    text += contentType;
    text += "\r\n";
  }
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // These lines must bring their own CR LF, because the one added next is the blank line that ends
  // the header.
  text += request_.connectionLines;
  text += "\r\n";
  text += body;
  server_.send(server_.context, text.data(), static_cast<int>(text.size()));
  // The logged size is that of the body alone, without the header.
  server_.logAnswer(server_.context, status, static_cast<long long>(body.size()));
  return 0;
}

void Exchange::LogError(const std::string& text) {
  if (!ErrorLogOn() || server_.logError == nullptr) return;
  server_.logError(server_.context, (text + "\r\n").c_str());
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 507: return "Insufficient Storage";
    // An empty string rather than null, as callers pass the result to "%s" and to string joins.
    default: return "";
  }
}

std::string HttpDate(std::time_t time) { return date_text::HttpDate(time); }

std::string EscapeHref(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    // A '%' is not plain, so the path must come in unescaped: "a%20b" would turn into "a%2520b".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low half: a space, 0x20, becomes "%20".
      out += ascii::kUpperHexDigits[c >> 4];
      out += ascii::kUpperHexDigits[c & 15];
    }
  }
  return out;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    const char c = text[i];
    if (n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20)) {
      out += '?';
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Copies a multi-byte sequence whole; its first byte is 0x80 or above and so can't match the
      // cases above.
      default: out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

int StatusOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return 403;
    case ENOENT:
    case ENOTDIR:
      // For a write, a missing name on the way means a missing parent folder, hence a conflict.
      // Delete turns this 409 into 404.
      return 409;
    case ENOSPC:
    case EDQUOT:
      return 507;
    default:
      return 500;
  }
}

}  // namespace osken
