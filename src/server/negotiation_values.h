// The two records of content negotiation that a connection keeps: one weighted entry of an
// Accept, Accept-Language or Accept-Encoding header, and the description of a document variant
// (which of language, type and encoding it names, and their tokens). The negotiation itself
// works on them; the connection only owns and resets them.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace server {

struct AcceptValue {
  std::string Token;
  float Weight = 0;
};

class VaryValue {
 public:
  // The kinds of Set: the bits of the dimension word.
  static constexpr DWORD kLanguage = 2;
  static constexpr DWORD kType = 4;
  static constexpr DWORD kEncoding = 8;

  void CopyFrom(const VaryValue& other) { *this = other; }
  // Replaces the text of one dimension (kLanguage, kType or kEncoding) and stores the word; any
  // other kind changes nothing.
  void Set(DWORD kind, DWORD word, std::string_view text) {
    std::string* target = kind == kLanguage   ? &Language
                          : kind == kType     ? &Type
                          : kind == kEncoding ? &Encoding
                                              : nullptr;
    if (target == nullptr) return;
    target->assign(text);
    Kinds = word;
  }

  DWORD Kinds = 0;       // the dimensions found
  std::string Language;  // empty when absent
  std::string Type;
  std::string Encoding;
};

}  // namespace server
