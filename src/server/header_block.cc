// Reading header blocks from their bytes.
#include "server/header_block.h"

#include <algorithm>

#include "server/ansi_scan.h"
#include "text/ascii.h"

namespace server {
namespace {

// Reads request and header bytes without changing them: finds where a header block ends, splits it
// into name and value lines, and works out how long the body is. The functions that search a whole
// block first cut it at the first zero byte. SplitHeaderLines is lenient and takes what it can,
// while ReadRequestFraming refuses a block whose lines could be read in two ways.
// FindNextRequestOffset joins FindHeaderBlockEnd and ReadRequestFraming to locate a request that
// follows the first in the same buffer.
constexpr std::size_t kVersionMax = 15;
// A longer value is compared by its first 1023 characters, which can equal neither keyword, so the
// cut only bounds the work.
constexpr std::size_t kConnectionValueMax = 1023;
// Nine digits give at most 999999999, which fits 32 bits as well. Leading zeros count as digits.
constexpr std::size_t kContentLengthDigitsMax = 9;

// Index of the first CR or LF at or after `from`, or the text's size when the last line is
// unterminated, so callers can cut with it unchecked.
std::size_t LineEndFrom(std::string_view text, std::size_t from) {
  std::size_t end = text.find_first_of("\r\n", from);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string_view UpToZero(std::string_view text) {
  std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// `end` is the offset of the last line's own terminator and `next` the first byte after the blank
// line. "GET / HTTP/1.0" followed by two CR LF pairs gives end 14 and next 18. No value means the
// block is incomplete so far, or a zero byte came before its end.
std::optional<HeaderBlockEnd> FindHeaderBlockEnd(std::string_view text) {
  text = UpToZero(text);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    char c = text[i];
    char d = text[i + 1];
    if ((c == '\n' && d == '\n') || (c == '\r' && d == '\r')) return HeaderBlockEnd{i, i + 2};
    // All four bytes must be present: a block cut after the third is not ended yet.
    if (c == '\r' && d == '\n' && i + 3 < text.size() && text[i + 2] == '\r' &&
        text[i + 3] == '\n') {
      return HeaderBlockEnd{i, i + 4};
    }
  }
  return std::nullopt;
}

// Looser than FindHeaderBlockEnd: a line feed followed by CR is enough, so lines ended by a bare
// LF before a CR LF blank line count too.
std::optional<std::size_t> FindBodyStart(std::string_view text) {
  text = UpToZero(text);
  std::size_t crlf = text.find("\n\r");
  std::size_t lflf = text.find("\n\n");
  if (crlf == std::string_view::npos && lflf == std::string_view::npos) return std::nullopt;
  // npos is the largest value, so this comparison also holds when only one of the two was found.
  if (lflf < crlf) return lflf + 2;
  std::size_t at = crlf + 2;
  while (at < text.size() && text[at] == '\r') ++at;
  // Takes one LF at most, so a body that itself begins with a line feed keeps it.
  if (at < text.size() && text[at] == '\n') ++at;
  return at;
}

std::vector<HeaderValue> SplitHeaderBlock(std::string_view text) {
  text = UpToZero(text);
  // The cut keeps the blank line, at which SplitHeaderLines stops. Without an end, the whole text
  // is split.
  if (auto end = FindHeaderBlockEnd(text)) text = text.substr(0, end->next);
  return SplitHeaderLines(text);
}

// LineStart and ValueStart point into the caller's text and are good only as long as that buffer;
// Name and Value are copies. A line without a colon becomes an entry with the whole line as its
// name and an empty value.
std::vector<HeaderValue> SplitHeaderLines(std::string_view text) {
  static const AnsiScan kAscii(false);
  std::vector<HeaderValue> lines;
  lines.reserve(8);  // a client's usual few lines without a regrowth
  std::size_t at = 0;
  while (at < text.size()) {
    // The blank line ends the block; the first line is always an entry, even an empty one.
    if (!lines.empty() && (text[at] == '\n' || text.substr(at, 2) == "\r\n")) break;
    HeaderValue line;
    line.LineStart = text.data() + at;
    std::size_t nameEnd = std::min(text.find_first_of(":\r\n", at), text.size());
    line.Name = kAscii.LowerAscii(text.substr(at, nameEnd - at));
    const bool hasValue = nameEnd < text.size() && text[nameEnd] == ':';
    std::size_t valueEnd = nameEnd;
    if (hasValue) {
      std::size_t value = nameEnd + 1;
      while (value < text.size() && text[value] == ' ') ++value;
      line.ValueStart = text.data() + value;
      valueEnd = LineEndFrom(text, value);
      line.Value.assign(text.substr(value, valueEnd - value));
    }
    // Only LF starts a new line. After a bare CR the value has ended, and the bytes up to the next
    // LF are skipped.
    std::size_t lineFeed = text.find('\n', valueEnd);
    at = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
    // A line beginning with a blank continues the one before it. Its leading blanks are dropped
    // and nothing is put in their place, so "1" continued by " 2" becomes "12".
    while (at < text.size() && ascii::IsBlank(text[at])) {
      std::size_t piece = at;
      while (piece < text.size() && ascii::IsBlank(text[piece])) ++piece;
      std::size_t pieceEnd = LineEndFrom(text, piece);
      if (hasValue) line.Value.append(text.substr(piece, pieceEnd - piece));
      lineFeed = text.find('\n', pieceEnd);
      at = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string VersionDigits(std::string_view afterSlash) {
  std::size_t n = 0;
  while (n < afterSlash.size() && n < kVersionMax &&
         ((afterSlash[n] >= '0' && afterSlash[n] <= '9') || afterSlash[n] == '.')) {
    ++n;
  }
  return std::string(afterSlash.substr(0, n));
}

std::optional<std::string> RequestVersionText(std::string_view block) {
  block = UpToZero(block);
  std::string_view requestLine = block.substr(0, LineEndFrom(block, 0));
  // The last "HTTP/" counts, so one inside the URL does not: "GET /HTTP/9 HTTP/1.1" gives "1.1".
  // With no digits after the slash the result is an empty string, not nullopt.
  std::size_t http = requestLine.rfind("HTTP/");
  if (http == std::string_view::npos) return std::nullopt;
  return VersionDigits(requestLine.substr(http + 5));
}

// Only the exact text "1.0" is 10; other 1.x versions, "1.2" included, count as 11. Zero stands
// for the rest, such as "0.9" or an empty text.
int VersionNumberOf(std::string_view version) {
  if (version == "1.0") return 10;
  if (version.starts_with("1.")) return 11;
  if (version.starts_with("2.")) return 20;
  return 0;
}

ConnectionValue FindConnectionValue(std::string_view text, std::size_t limit, bool exactClose) {
  text = UpToZero(text);
  std::size_t found = std::string_view::npos;
  std::size_t nameLength = 0;
  // The order of this list decides, not the order in the block: Connection wins over an earlier
  // Proxy-Connection. The leading LF ties the name to a line's start, so "Connection:" is not
  // found inside "Proxy-Connection:".
  for (std::string_view name : {"\nConnection:", "\nProxy-Connection:", "\nProxy-connection:"}) {
    found = text.find(name);
    if (found != std::string_view::npos) {
      nameLength = name.size();
      break;
    }
  }
  // `found` is the LF before the name, so the name itself must begin below `limit`.
  if (found == std::string_view::npos || found + 1 >= limit) return ConnectionValue::kAbsent;
  std::size_t value = found + nameLength;
  while (value < text.size() && ascii::IsBlank(text[value])) ++value;
  std::size_t valueEnd = std::min(LineEndFrom(text, value), value + kConnectionValueMax);
  std::string_view token = text.substr(value, valueEnd - value);
  // The whole value is compared: "keep-alive, Upgrade" is kOther.
  if (ascii::EqualsIgnoringCase(token, "keep-alive")) return ConnectionValue::kKeepAlive;
  if (exactClose ? token == "close" : ascii::EqualsIgnoringCase(token, "close")) return ConnectionValue::kClose;
  return ConnectionValue::kOther;
}

std::optional<std::int64_t> ParseContentLength(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && ascii::IsBlank(value[at])) ++at;
  std::size_t digits = at;
  std::int64_t n = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
    // Checked before the tenth digit is added, so `n` cannot overflow.
    if (digits - at == kContentLengthDigitsMax) return std::nullopt;
    n = n * 10 + (value[digits] - '0');
    ++digits;
  }
  if (digits == at) return std::nullopt;
  // Only blanks may follow the digits: "42 " is 42, but "4 2" and "4,4" are refused.
  for (std::size_t rest = digits; rest < value.size(); ++rest) {
    if (!ascii::IsBlank(value[rest])) return std::nullopt;
  }
  return n;
}

namespace {

// A field name's characters (a token).
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// The block must stop at HeaderBlockEnd::end, before the last line's terminator. A trailing CR LF
// would leave an empty last line, which has no colon and is refused.
RequestFraming ReadRequestFraming(std::string_view block) {
  RequestFraming framing;
  const RequestFraming refused{false, 0, false, false};
  block = UpToZero(block);
  // A CR belongs only before the LF that ends a line: elsewhere a front end may end the line
  // there, and read a field that this server takes as part of another.
  for (std::size_t at = block.find('\r'); at != std::string_view::npos;
       at = block.find('\r', at + 1)) {
    if (at + 1 >= block.size() || block[at + 1] != '\n') return refused;
  }
  const std::optional<std::string> version = RequestVersionText(block);
  // A request line without a version gets the default framing, its fields unread.
  if (!version) return framing;
  int codings = 0;
  std::string fieldName;  // lower case: the field that a continuation line would continue
  int hosts = 0;
  std::optional<std::int64_t> length;
  std::size_t at = block.find('\n');
  while (at != std::string_view::npos) {
    const std::size_t start = at + 1;
    at = block.find('\n', start);
    std::string_view line = block.substr(start, at == std::string_view::npos ? at : at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && ascii::IsBlank(line.front())) {
      // SplitHeaderLines would join the continuation to the value while this loop skips it: a
      // length of "1" continued by " 2" would be 12 there and 1 here. Fields that decide host or
      // framing may therefore not be continued.
      if (fieldName.empty() || fieldName == "content-length" || fieldName == "host" ||
          fieldName == "transfer-encoding") {
        return refused;
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return refused;
    const std::string_view name = line.substr(0, colon);
    for (char c : name) {
      // This also refuses a blank before the colon, which would otherwise hide "Content-Length "
      // from the comparisons below.
      if (!IsTokenChar(c)) return refused;
    }
    fieldName.assign(name);
    for (char& c : fieldName) c = ascii::Lower(c);
    // The value as the header lines read it: after the colon and the spaces after it.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (fieldName == "host") {
      // A second Host line is refused even when it repeats the first.
      if (++hosts > 1 || value.find_first_of(" \t/") != std::string_view::npos) return refused;
    } else if (fieldName == "content-length") {
      const std::optional<std::int64_t> n = ParseContentLength(value);
      // Repeated lengths pass when their numbers agree.
      if (!n || (length && *length != *n)) return refused;
      length = n;
    } else if (fieldName == "transfer-encoding") {
      // One coding, named alone: a list, or a second line, could be read as a coding applied
      // twice or in another order.
      if (++codings > 1) return refused;
      const std::string_view coding = ascii::TrimBlanks(value);
      if (ascii::EqualsIgnoringCase(coding, "chunked")) {
        framing.chunked = true;
      } else if (!ascii::EqualsIgnoringCase(coding, "identity")) {
        return refused;
      }
    } else if (fieldName == "expect") {
      framing.expectsContinue = ascii::EqualsIgnoringCase(ascii::TrimBlanks(value), "100-continue");
    }
  }
  // A chunked body frames itself: a length beside it is a second answer to where it ends, and
  // a client of 1.0 cannot know the coding.
  if (framing.chunked && (length || VersionNumberOf(*version) <= 10)) return refused;
  // Without a Content-Length the body counts as empty.
  framing.length = length.value_or(0);
  return framing;
}

std::optional<std::size_t> FindNextRequestOffset(std::string_view text) {
  const auto end = FindHeaderBlockEnd(text);
  if (!end) return std::nullopt;
  return FindNextRequestOffset(text, *end);
}

// With next 40 and a length of 5, a text of 60 bytes gives 45; one of 45 bytes gives none, as the
// body ends where the text does.
std::optional<std::size_t> FindNextRequestOffset(std::string_view text, HeaderBlockEnd end) {
  if (end.next >= text.size()) return std::nullopt;
  const RequestFraming framing = ReadRequestFraming(text.substr(0, end.end));
  // The end of a chunked body cannot be had from the header alone, so no offset is given.
  if (!framing.sound || framing.chunked) return std::nullopt;
  const std::size_t after = text.size() - end.next;
  if (static_cast<std::uint64_t>(framing.length) >= after) return std::nullopt;
  return end.next + static_cast<std::size_t>(framing.length);
}

}  // namespace server
