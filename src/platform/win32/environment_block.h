// The process environment as the Win32 calls see it, and environment blocks for child processes.
// GetEnvironmentVariable / SetEnvironmentVariable / GetEnvironmentStrings work on the process's
// environment plus a table of changes of our own: nothing here calls setenv, which is not safe
// while other threads call getenv. A child gets its environment as a block built from that view
// (EnvironmentBlock::FromProcess) plus its own overrides, handed over as an envp array.
// Names are case-sensitive, as Linux has them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win_types.h"

// The value's length without its zero when it fits; the size needed (zero included) when the
// buffer is too small; 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set (0 with
// ERROR_SUCCESS for a variable that is set and empty).
DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size);
// A null value removes the variable. FALSE with ERROR_INVALID_PARAMETER for an empty name or one
// that holds '='.
BOOL SetEnvironmentVariable(const char* name, const char* value);
// "name=value\0...name=value\0\0", owned by the caller until FreeEnvironmentStrings.
char* GetEnvironmentStrings();
BOOL FreeEnvironmentStrings(char* block);

namespace win32 {

// Text owned together with the char* array (ended by a null pointer) that execve and
// posix_spawn take for argv or envp. The strings are held in one buffer, each with its zero.
class CStringArray {
 public:
  CStringArray() { Rebuild(); }
  explicit CStringArray(const std::vector<std::string>& strings);
  // The entries of a Win32 environment block ("a=1\0b=2\0\0"), taken in one copy.
  static CStringArray FromWin32Block(const char* block);
  CStringArray(const CStringArray& other) : text_(other.text_), starts_(other.starts_) {
    Rebuild();
  }
  CStringArray& operator=(const CStringArray& other) {
    text_ = other.text_;
    starts_ = other.starts_;
    Rebuild();
    return *this;
  }
  // Moved, the pointers are made again: a short text moves out of the string itself.
  CStringArray(CStringArray&& other) noexcept
      : text_(std::move(other.text_)), starts_(std::move(other.starts_)) {
    Rebuild();
    other.Clear();
  }
  CStringArray& operator=(CStringArray&& other) noexcept {
    text_ = std::move(other.text_);
    starts_ = std::move(other.starts_);
    Rebuild();
    other.Clear();
    return *this;
  }
  char* const* data() const { return pointers_.data(); }
  std::size_t size() const { return starts_.size(); }

 private:
  void Rebuild();
  void Clear();
  std::string text_;                 // the strings, each followed by a zero
  std::vector<std::size_t> starts_;  // where each string begins in text_
  std::vector<char*> pointers_;
};

class EnvironmentBlock {
 public:
  EnvironmentBlock() = default;
  // The process environment with the changes made by SetEnvironmentVariable.
  static EnvironmentBlock FromProcess();

  std::optional<std::string> Get(std::string_view name) const;
  // Replaces the value in place or appends the variable. False for an invalid name.
  bool Set(std::string_view name, std::string_view value);
  void Remove(std::string_view name);

  // "name=value" entries in order.
  const std::vector<std::string>& entries() const { return entries_; }
  CStringArray ToEnvp() const { return CStringArray(entries_); }
  // The Win32 form: every entry ended by a zero byte, and one more zero at the end.
  std::string ToWin32Block() const;

 private:
  std::size_t IndexOf(std::string_view name) const;
  std::vector<std::string> entries_;
};

// One variable of the process environment with the changes made by SetEnvironmentVariable, as
// FromProcess would give it, without building the whole block.
std::optional<std::string> EnvironmentValue(std::string_view name);

// A name that may be set: not empty and without '='.
bool IsValidEnvironmentName(std::string_view name);

}  // namespace win32
