// LocalText: a text of the system in English and in Japanese. The Japanese one is written in
// UTF-8 in the sources and shown in the ANSI code page, so it is converted once, at its first
// use (any thread).
#pragma once

#include <mutex>
#include <string>

#include "platform/win32/text_cp932.h"

namespace shell {

class LocalText {
 public:
  LocalText(const char* english, const char* japanese) : english_(english), japanese_(japanese) {}
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;

  const char* In(bool japanese) const { return japanese ? Japanese() : english_; }
  const char* English() const { return english_; }
  const char* Japanese() const {
    std::call_once(once_, [this] { ansi_ = cp932::AnsiFromUtf8(japanese_); });
    return ansi_.c_str();
  }

 private:
  const char* english_;
  const char* japanese_;
  mutable std::once_flag once_;
  mutable std::string ansi_;
};

}  // namespace shell
