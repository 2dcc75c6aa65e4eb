// The working state of one request while the handler serves it: the request line's parts as the
// phases rewrite them, the request's condition and range headers, the answer being built (its
// status, its header text and the body of a page), and the connection and settings it belongs to.
// Every producer of an answer (static documents, error answers, the other methods) works on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {
struct Settings;
}

namespace server {

class ClientConnection;
class httpWindow;

// The bounds of the request's texts (characters, without a terminating zero).
inline constexpr std::size_t kMethodRefused = 63;  // a method this long or longer is refused
inline constexpr std::size_t kRequestUrlMax = 1023;
inline constexpr std::size_t kQueryMax = 4095;
inline constexpr std::size_t kLoggedQueryMax = 512;
inline constexpr std::size_t kFilePathMax = 2047;
inline constexpr std::size_t kRequestHostMax = 127;

// What a producer of an answer returns to the handler: kAnswered (0) when the answer is complete
// and the connection may carry another request, kClose (-1) when it must close; a positive value
// is the status of an answer that it left in `status`, `header` and `body` for the error answer.
inline constexpr int kAnswered = 0;
inline constexpr int kClose = -1;

struct Request {
  Request(httpWindow& window, int slot, int kind);

  httpWindow& window;
  ClientConnection& conn;
  const shell::Settings& settings;
  const int slot;
  const int kind;       // the listener's service offset: 0, 1000, 2000, 3000 or 4000
  std::int64_t now;     // when the handler started: the Date lines and the multipart boundary

  std::string method;      // as received, at most 62 characters
  std::string url;         // rewritten by decoding, conversion, negotiation and index names
  std::string rawUrl;      // as received, for the error log
  std::string decodedUrl;  // after %XX decoding, before any conversion: the retries start here
  bool decoded = false;    // the URL went through decoding in this call
  std::string query;
  bool hasQuery = false;
  std::string filePath;    // the URL's file, or the target of a 302
  bool framingRead = false;  // the header block's framing was checked (the path checks)
  std::string extension;   // the URL's, lower case
  // The URL whose extension UrlExtension gave last, and that extension: the phases ask for one
  // URL's several times, and each answer walks the program associations under ListLock.
  struct KnownExtension {
    std::string url;
    std::string extension;
  };
  mutable std::optional<KnownExtension> knownExtension;

  // The request's conditions: If-Modified-Since plus one second and If-Unmodified-Since (0 when
  // absent), and the texts of Range, If-Range, If-Match, If-None-Match and New-Uri.
  std::int64_t ifModifiedSince = 0;
  std::int64_t ifUnmodifiedSince = 0;
  std::string range;
  std::string ifRange;
  std::string ifMatch;
  std::string ifNoneMatch;
  std::string newUri;

  // The answer: 0 while none is decided; the header holds the status line first.
  int status = 0;
  std::string header;
  std::string body;

  // A HEAD request: its answers carry their header lines and no body.
  bool IsHead() const;
  // A method is recognised by its first letters, in this letter case ("GETX" is GET).
  bool MethodIs(std::string_view prefix) const { return method.compare(0, prefix.size(), prefix) == 0; }
};

}  // namespace server
