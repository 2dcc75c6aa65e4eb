// Decoding and the checks of a request path. '/' and '.' are never the second byte of a Shift_JIS
// character, so the segment scans below work on bytes; only '\\' needs the character scan.
#include "server/url_decoding.h"

#include <vector>

#include "http_text/text_codes.h"
#include "platform/win32/os_info.h"
#include "server/ansi_scan.h"
#include "text/ascii.h"

namespace server {
namespace {

// Cuts the text to capacity - 1 bytes without splitting a character.
void Bound(std::string& text, std::size_t capacity, const AnsiScan& scan) {
  const std::size_t limit = capacity == 0 ? 0 : capacity - 1;
  if (text.size() <= limit) return;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = scan.Next(text, at);
    if (next > limit) break;
    at = next;
  }
  text.resize(at);
}

bool IsDeviceBase(std::string_view base) {
  static const char* const kNames[] = {"con", "prn", "aux", "nul", "clock$", "conin$", "conout$"};
  // Device names are ASCII: a name holding a double-byte character never equals one.
  const std::string lower = AnsiScan(false).LowerAscii(base);
  for (const char* name : kNames) {
    if (lower == name) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

// A segment names a device when the text before its first '.' (or ':'), without trailing blanks,
// is a device name: Windows opens "con.txt" and "con .x" as the console.
bool IsDeviceSegment(std::string_view segment) {
  std::size_t end = segment.find_first_of(".:");
  std::string_view base = segment.substr(0, end);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return IsDeviceBase(base);
}

}  // namespace

bool IsOriginFormPath(std::string_view url) { return !url.empty() && url[0] == '/'; }

bool DecodeUrl(std::string& url, std::size_t capacity) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size();) {
    int high = url[i] == '%' && i + 1 < url.size() ? ascii::HexValue(url[i + 1]) : -1;
    if (high < 0) {
      out += url[i++];
      continue;
    }
    int value = high;
    i += 2;
    if (i < url.size() && ascii::HexValue(url[i]) >= 0) value = value * 16 + ascii::HexValue(url[i++]);
    if (value != 0) out += static_cast<char>(value);
  }
  AnsiScan scan;
  Bound(out, capacity, scan);
  scan.BackslashesToSlashes(out);
  url = std::move(out);
  return true;
}

int DetectCharset(std::string_view url) {
  if (!win32::JapaneseSystem()) return kCharsetNotJapanese;
  if (http_text::IsAsciiText(url)) return kCharsetAscii;
  return (http_text::IsUtf8Text(url) ? kCharsetUtf8 : 0) +
         (http_text::IsEucJpText(url) ? kCharsetEucJp : 0) +
         (http_text::IsSjisText(url) ? kCharsetShiftJis : 0);
}

std::string ConvertToServerCode(std::string_view url, int charset) {
  if (charset == kCharsetUtf8) return http_text::Utf8ToSjis(url, kUrlCapacity);
  if (charset == kCharsetEucJp || charset == (kCharsetEucJp | kCharsetUtf8)) {
    return http_text::EucToSjis(url);
  }
  return std::string(url);
}

bool ResolveDotSegments(std::string& url, std::size_t capacity) {
  AnsiScan scan;
  Bound(url, capacity, scan);
  scan.BackslashesToSlashes(url);
  if (!IsOriginFormPath(url) || url.find("...") != std::string::npos) return false;

  // The segments after the leading '/'; the last one is empty when the path ends in '/'.
  std::vector<std::string_view> kept;
  std::string_view rest = std::string_view(url).substr(1);
  bool last = false;
  while (!last) {
    std::size_t slash = rest.find('/');
    last = slash == std::string_view::npos;
    std::string_view segment = rest.substr(0, slash);
    if (!last) rest.remove_prefix(slash + 1);
    if (segment == ".." && (last || kept.empty())) {
      // Beyond the root, or a final ".." that would name the parent of an alias folder.
      return false;
    }
    if (last) {
      // A final "." stays for HasTrailingDot; a final "" keeps the trailing '/'.
      kept.push_back(segment);
    } else if (segment.empty() || segment == ".") {
      continue;
    } else if (segment == "..") {
      kept.pop_back();
    } else {
      kept.push_back(segment);
    }
  }
  std::string out;
  for (std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  url = std::move(out);
  return true;
}

bool HasDeviceName(std::string_view path) {
  AnsiScan scan;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); i = i < path.size() ? scan.Next(path, i) : i + 1) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (IsDeviceSegment(path.substr(start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

bool HasTrailingDot(std::string_view url) {
  if (!url.empty() && url.back() == '.') return true;
  for (std::size_t at = url.find("./"); at != std::string_view::npos; at = url.find("./", at + 1)) {
    if (at > 0 && url[at - 1] != '/') return true;
  }
  return false;
}

void CollapseBackslashes(std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A pair whose first '/' is the third character or later loses its second.
    if (i >= 3 && path[i] == '/' && path[i - 1] == '/') continue;
    out += path[i];
  }
  path = std::move(out);
}

}  // namespace server
