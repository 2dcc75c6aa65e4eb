// LocalText: a text of the system in English and in Japanese. The Japanese one is written in
// UTF-8 in the sources and shown in the ANSI code page (a WireText's in code page 932), so it is
// converted once, at its first use (any thread).
#pragma once

#include <mutex>
#include <string>

#include "platform/win32/text_cp932.h"

namespace shell {

class LocalText {
 public:
  LocalText(const char* english, const char* japanese) : LocalText(english, japanese, false) {}
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;

  const char* In(bool japanese) const { return japanese ? Japanese() : english_; }
  const char* English() const { return english_; }
  const char* Japanese() const {
    std::call_once(once_, [this] {
      ansi_ = alwaysCp932_ ? cp932::Utf8ToCp932(japanese_) : cp932::AnsiFromUtf8(japanese_);
    });
    return ansi_.c_str();
  }

 protected:
  LocalText(const char* english, const char* japanese, bool alwaysCp932)
      : english_(english), japanese_(japanese), alwaysCp932_(alwaysCp932) {}

 private:
  const char* english_;
  const char* japanese_;
  const bool alwaysCp932_;
  mutable std::once_flag once_;
  mutable std::string ansi_;
};

// A text that goes to clients (an answer's page): its Japanese form is code page 932 on every
// system, whatever the locale, since Japanese clients read the pages, which name no charset, as
// Shift_JIS.
class WireText : public LocalText {
 public:
  WireText(const char* english, const char* japanese) : LocalText(english, japanese, true) {}
};

}  // namespace shell
