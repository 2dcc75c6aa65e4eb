// The process-wide ANSI codec and the character-safe cuts.
#include "platform/owl/ansi_codec.h"

#include <cstring>
#include <utility>

namespace owl {
namespace {

// Keeps one codec in a function-local static, built on first use, so calls during static
// initialisation find it ready. Each conversion and the lead-byte test falls back on its own when
// its function is empty. CopyToBuffer cuts through CutAnsi, which relies on the lead-byte test.
AnsiCodec& Codec() {
  static AnsiCodec codec;
  return codec;
}

}  // namespace

void SetAnsiCodec(AnsiCodec codec) { Codec() = std::move(codec); }

std::string AnsiToUtf8(std::string_view ansi) {
  return Codec().toUtf8 ? Codec().toUtf8(ansi) : std::string(ansi);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return Codec().fromUtf8 ? Codec().fromUtf8(utf8) : std::string(utf8);
}

bool IsAnsiLeadByte(unsigned char c) { return Codec().isLeadByte && Codec().isLeadByte(c); }

// Steps from the start, since a trail byte may look like a lead byte. Two double-byte characters
// with maxBytes 3: end reaches 2, the next step would make 4, so 2 bytes stay.
std::string_view CutAnsi(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  while (end < maxBytes) {
    std::size_t step = IsAnsiLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + step > maxBytes) break;
    end += step;
  }
  return text.substr(0, end);
}

int CopyToBuffer(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string_view cut = CutAnsi(text, static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

}  // namespace owl
