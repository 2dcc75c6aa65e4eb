// Character boundaries of CP932 text, and the conversions over iconv. Each thread keeps its own
// converters (an iconv descriptor may not be shared between threads), opened at first use.
#include "platform/win32/text_cp932.h"

#include <iconv.h>

#include <cerrno>

#include "platform/win32/os_info.h"

namespace cp932 {

std::size_t CharLength(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
      IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
    return 2;
  }
  return 1;
}

bool IsTrailByteAt(std::string_view text, std::size_t i) {
  std::size_t at = 0;
  while (at < i && at < text.size()) at = NextBoundary(text, at);
  return at > i;
}

std::size_t Find(std::string_view text, char c, std::size_t from) {
  for (std::size_t at = from; at < text.size(); at = NextBoundary(text, at)) {
    if (text[at] == c) return at;
  }
  return std::string_view::npos;
}

std::size_t FindLast(std::string_view text, char c) {
  std::size_t found = std::string_view::npos;
  for (std::size_t at = 0; at < text.size(); at = NextBoundary(text, at)) {
    if (text[at] == c) found = at;
  }
  return found;
}

std::size_t FitLength(std::string_view text, std::size_t maxBytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = NextBoundary(text, at);
    if (next > maxBytes) break;
    at = next;
  }
  return at;
}

namespace {

enum class Encoding { kUtf8, kCp932, kEucJp };

// Bytes to skip over one invalid or unconvertible character of the source, so that one '?'
// stands for it and the character after it converts normally.
std::size_t SkipLength(Encoding from, std::string_view rest) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  switch (from) {
    case Encoding::kCp932:
      return CharLength(rest, 0);
    case Encoding::kEucJp: {
      auto isEuc = [&](std::size_t i) {
        return i < rest.size() && byte(i) >= 0xA1 && byte(i) <= 0xFE;
      };
      if (byte(0) == 0x8F && isEuc(1) && isEuc(2)) return 3;
      if (byte(0) == 0x8E && 1 < rest.size() && byte(1) >= 0xA1 && byte(1) <= 0xDF) return 2;
      if (isEuc(0) && isEuc(1)) return 2;
      return 1;
    }
    case Encoding::kUtf8: {
      std::size_t want = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC0 ? 2 : 1;
      std::size_t n = 1;
      while (n < want && n < rest.size() && (byte(n) & 0xC0) == 0x80) ++n;
      return n;
    }
  }
  return 1;
}

struct Direction {
  const char* to;
  const char* from;
  const char* fromFallback;  // used when the first name is not known to this iconv
  Encoding source;
};

constexpr Direction kUtf8ToCp932{"CP932", "UTF-8", nullptr, Encoding::kUtf8};
constexpr Direction kCp932ToUtf8{"UTF-8", "CP932", nullptr, Encoding::kCp932};
constexpr Direction kEucToCp932{"CP932", "EUC-JP-MS", "EUC-JP", Encoding::kEucJp};
constexpr Direction kCp932ToEuc{"EUC-JP-MS", "CP932", nullptr, Encoding::kCp932};

class Converters {
 public:
  ~Converters() {
    for (iconv_t& cd : cds_) {
      if (cd != Unopened() && cd != Failed()) iconv_close(cd);
    }
  }
  // The descriptor for a direction, or Failed() when iconv does not know the names.
  iconv_t Get(int slot, const Direction& d) {
    iconv_t& cd = cds_[slot];
    if (cd == Unopened()) {
      cd = iconv_open(d.to, d.from);
      if (cd == Failed() && d.fromFallback != nullptr) cd = iconv_open(d.to, d.fromFallback);
    }
    return cd;
  }
  static iconv_t Failed() { return reinterpret_cast<iconv_t>(-1); }

 private:
  static iconv_t Unopened() { return nullptr; }
  iconv_t cds_[4] = {nullptr, nullptr, nullptr, nullptr};
};

std::string Convert(int slot, const Direction& d, std::string_view text, bool* exact) {
  thread_local Converters converters;
  bool replaced = false;
  std::string out;
  out.reserve(text.size() * 3 / 2 + 4);
  iconv_t cd = converters.Get(slot, d);
  if (cd == Converters::Failed()) {
    // No converter in this installation: keep what is ASCII in every one of these encodings.
    for (char c : text) {
      bool ascii = static_cast<unsigned char>(c) < 0x80;
      out += ascii ? c : '?';
      replaced |= !ascii;
    }
  } else {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ (invalid or not in the target) or EINVAL (cut off at the end).
      std::size_t skip = SkipLength(d.source, std::string_view(in, inLeft));
      out += '?';
      replaced = true;
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  if (exact != nullptr) *exact = !replaced;
  return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view text, bool* exact) {
  // The code page maps the yen sign to '\\' and the overline to '~' one way only. A character
  // outside ASCII must never turn into an ASCII byte (a path would gain a separator the path
  // checks never saw), so both become '?'.
  static constexpr std::string_view kYen = "\xC2\xA5", kOverline = "\xE2\x80\xBE";
  if (text.find(kYen) == std::string_view::npos && text.find(kOverline) == std::string_view::npos)
    return Convert(0, kUtf8ToCp932, text, exact);
  std::string guarded;
  guarded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    std::size_t skip = rest.starts_with(kYen) ? kYen.size()
                       : rest.starts_with(kOverline) ? kOverline.size()
                                                     : 0;
    guarded += skip != 0 ? '?' : text[i];
    i += skip != 0 ? skip : 1;
  }
  std::string out = Convert(0, kUtf8ToCp932, guarded, exact);
  if (exact != nullptr) *exact = false;
  return out;
}
std::string Cp932ToUtf8(std::string_view text, bool* exact) {
  return Convert(1, kCp932ToUtf8, text, exact);
}
std::string EucJpToCp932(std::string_view text, bool* exact) {
  return Convert(2, kEucToCp932, text, exact);
}
std::string Cp932ToEucJp(std::string_view text, bool* exact) {
  return Convert(3, kCp932ToEuc, text, exact);
}

bool AnsiIsCp932() {
  return win32::JapaneseSystem();
}

std::string AnsiFromUtf8(std::string_view text, bool* exact) {
  if (AnsiIsCp932()) return Utf8ToCp932(text, exact);
  if (exact != nullptr) *exact = true;
  return std::string(text);
}

std::string Utf8FromAnsi(std::string_view text, bool* exact) {
  if (AnsiIsCp932()) return Cp932ToUtf8(text, exact);
  if (exact != nullptr) *exact = true;
  return std::string(text);
}

}  // namespace cp932
