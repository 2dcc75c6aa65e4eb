// Cache file names: a URL's path under CacheRoot built segment by segment, escapes decoded and
// unsafe bytes escaped again, and the checks that keep it below the root.
#include "libs/torlan/cache_names.h"

#include <cstddef>

#include "libs/torlan/torlan_api.h"
#include "text/ascii.h"

namespace torlan {
namespace {

// A file name of a folder or file of the cache, as most file systems allow it.
constexpr std::size_t kSegmentMax = 255;

// '%' is not in the set, so a percent sign left after decoding is escaped again and cannot pass
// for an escape made here. '/' and bytes from 0x80 up are outside it too.
bool IsSafe(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '+': case ',': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

// The high four bits give the first digit and the low four the second: '/' is 0x2F and becomes
// "%2F".
void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += ascii::kUpperHexDigits[c >> 4];
  out += ascii::kUpperHexDigits[c & 15];
}

// One path segment as a file name: its escapes decoded, then every unsafe byte and a leading
// dot escaped.
std::string SegmentName(std::string_view segment) {
  // Decoding first gives different spellings of one URL the same file: "%7Ea" and "~a" both become
  // "~a".
  std::string decoded;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Both digits must be present and valid, otherwise the '%' is kept as a plain byte: "50%" ends
    // as "50%25".
    if (segment[i] == '%' && i + 2 < segment.size() && ascii::HexValue(segment[i + 1]) >= 0 &&
        ascii::HexValue(segment[i + 2]) >= 0) {
      // Decoded once only: "%252e" gives "%2e" here and is written as "%252e", never as a dot.
      decoded += static_cast<char>(ascii::HexValue(segment[i + 1]) * 16 + ascii::HexValue(segment[i + 2]));
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  std::string name;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(decoded[i]);
    // With its first dot escaped, ".." becomes "%2E.", so no segment can climb out of its folder,
    // and the name passes the leading dot check in IsCachePath.
    if (IsSafe(c) && !(i == 0 && c == '.')) {
      name += static_cast<char>(c);
    } else {
      AppendEscaped(name, c);
    }
  }
  return name;
}

// The host folders: the host in lower case, one folder or one per label, the port after it.
std::optional<std::string> HostFolders(std::string_view authority, std::string_view scheme,
                                       unsigned cacheMethod) {
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority, port;
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  std::string lower;
  bool onlyDots = true;
  for (char c : host) {
    c = ascii::Lower(c);
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return std::nullopt;
    if (c != '.') onlyDots = false;
    lower += c;
  }
  if (lower.empty() || onlyDots || lower.front() == '.' || lower.size() > kSegmentMax)
    return std::nullopt;
  unsigned long number = 0;
  for (char c : port) {
    // Testing the number before it is multiplied keeps a long run of digits from overflowing. The
    // check after the loop catches a last digit that went too far, as in 70000.
    if (c < '0' || c > '9' || number > 65535) return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 65535) return std::nullopt;
  const unsigned long standard = scheme == "ftp" ? 21 : 80;
  std::string folders;
  // Method 1 makes "a.b.c" into "a/b/c"; every other value keeps it as one folder.
  if (cacheMethod == 1) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = lower.find('.', start);
      const std::string_view label =
          std::string_view(lower).substr(start, dot == std::string::npos ? std::string::npos
                                                                         : dot - start);
      // Two dots in a row or a dot at the end would give an empty folder name.
      if (label.empty()) return std::nullopt;
      if (!folders.empty()) folders += '/';
      folders += label;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  } else {
    folders = lower;
  }
  // An empty or zero port counts as the standard one and adds nothing. Port 8080 on "a/b/c" gives
  // "a/b/c%3a8080"; a host cannot contain '%' itself, so this never meets another host's name.
  if (number != 0 && number != standard) folders += "%3a" + std::to_string(number);
  return folders;
}

}  // namespace

// The request line must carry an absolute URL. For scheme "http" and a method other than 1, host
// "a.b" with path "/c/d.html" gives "http/a.b/c/d.html".
std::optional<std::string> CacheNameFor(std::string_view request, std::string_view scheme,
                                        unsigned cacheMethod) {
  const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // HEAD gets the same name as GET, so both find the same cached file.
  const std::string_view method = line.substr(0, blank);
  if (method != "GET" && method != "HEAD") return std::nullopt;
  std::string_view url = line.substr(blank + 1);
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  url = url.substr(0, url.find(' '));
  if (scheme != "http" && scheme != "ftp") return std::nullopt;
  if (url.size() < scheme.size() + 3 || !ascii::EqualsIgnoringCase(url.substr(0, scheme.size()), scheme) ||
      url.substr(scheme.size(), 3) != "://") {
    return std::nullopt;
  }
  url.remove_prefix(scheme.size() + 3);
  // The fragment goes first, so a '?' inside it does not count as a query.
  url = url.substr(0, url.find('#'));
  if (url.find('?') != std::string_view::npos) return std::nullopt;
  const std::size_t slash = url.find('/');
  const std::optional<std::string> host =
      HostFolders(url.substr(0, slash), scheme, cacheMethod);
  if (!host) return std::nullopt;
  std::string name = std::string(scheme) + "/" + *host;
  // A URL that ends after the host is treated as "/", so both forms share the folder index name.
  std::string_view path = slash == std::string_view::npos ? "/" : url.substr(slash);
  // Each segment after a '/': the last one empty for a folder's own URL.
  while (!path.empty()) {
    // The path begins with '/' on every pass: the removal at the end of the loop stops just before
    // the next slash.
    path.remove_prefix(1);
    const std::size_t next = path.find('/');
    const std::string_view segment = path.substr(0, next);
    if (segment.empty()) {
      // An empty segment in the middle, as in "/a//b", is refused; only one at the end stands for
      // the folder itself.
      if (next != std::string_view::npos) return std::nullopt;
      name += std::string("/") + kFolderIndexName;
      break;
    }
    const std::string file = SegmentName(segment);
    // Measured after escaping, which can make one byte into three.
    if (file.size() > kSegmentMax) return std::nullopt;
    name += "/" + file;
    if (next == std::string_view::npos) break;
    path.remove_prefix(next);
  }
  return name;
}

std::optional<std::string> CachePathFor(std::string_view request, std::string_view cacheRoot,
                                        std::string_view scheme, unsigned cacheMethod) {
  while (cacheRoot.size() > 1 && cacheRoot.back() == '/') cacheRoot.remove_suffix(1);
  // A zero byte would end the path early wherever it is used as a C string.
  if (cacheRoot.empty() || cacheRoot.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = CacheNameFor(request, scheme, cacheMethod);
  if (!name) return std::nullopt;
  std::string path(cacheRoot);
  if (path.back() != '/') path += '/';
  path += *name;
  // An equal size is refused too, because UseCacheFile copies the ending zero byte along with the
  // path.
  if (path.size() >= kCacheNameSize) return std::nullopt;
  return path;
}

// Compares text only and does not look at the disk. MakeCacheFile relies on it before it removes
// or writes a file.
bool IsCachePath(std::string_view name, std::string_view cacheRoot) {
  while (cacheRoot.size() > 1 && cacheRoot.back() == '/') cacheRoot.remove_suffix(1);
  if (cacheRoot.empty() || name.size() <= cacheRoot.size() ||
      name.substr(0, cacheRoot.size()) != cacheRoot) {
    return false;
  }
  std::string_view rest = name.substr(cacheRoot.size());
  if (cacheRoot.back() != '/') {
    // The byte after the root must be a slash, so "/cache2/http/a/b" is not below "/cache".
    if (rest.front() != '/') return false;
    rest.remove_prefix(1);
  }
  if (rest.find('\0') != std::string_view::npos) return false;
  const std::size_t first = rest.find('/');
  const std::string_view scheme = rest.substr(0, first);
  if ((scheme != "http" && scheme != "ftp") || first == std::string_view::npos) return false;
  rest.remove_prefix(first + 1);
  std::size_t count = 0;
  for (;;) {
    const std::size_t next = rest.find('/');
    const std::string_view segment = rest.substr(0, next);
    // This refuses "." and ".." together with every other name that starts with a dot.
    if (segment.empty() || segment.front() == '.') return false;
    ++count;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  // At least a host folder and one name below it are needed: "http/a.b" is refused, "http/a.b/c"
  // accepted.
  return count >= 2;
}

}  // namespace torlan
