// The Win32 view of the environment: libc's environ, read only, plus our table of changes.
#include "platform/win32/environment_block.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Answers environment queries from two layers: a list of changes made in this process, which is
// searched first, and libc's environ, which is only read. Sets and removals are recorded in the
// list under changesMutex, so later lookups see them. FromProcess copies environ and replays the
// list over it; the resulting block becomes either the Win32 text form or, through CStringArray,
// the pointer array for a child process.
struct Change {
  std::string name;
  std::optional<std::string> value;  // nullopt: removed
};

std::mutex changesMutex;
std::vector<Change>& Changes() {
  static auto* changes = new std::vector<Change>;  // never destroyed: threads may outlive main
  return *changes;
}

// The current value of a name in the Win32 view; changesMutex must be held.
std::optional<std::string> LookupLocked(std::string_view name) {
  // A recorded change decides alone: a removal returns nullopt here instead of falling through to
  // environ, which still holds the old value.
  for (const Change& change : Changes()) {
    if (change.name == name) return change.value;
  }
  // getenv needs a terminating zero, which a string_view does not promise.
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> EnvironmentValue(std::string_view name) {
  if (!IsValidEnvironmentName(name)) return std::nullopt;
  std::lock_guard<std::mutex> lock(changesMutex);
  return LookupLocked(name);
}

bool IsValidEnvironmentName(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Records offsets rather than pointers while the text grows: "a=1" and "b=22" take 4 + 5 = 9 bytes
// and start at 0 and 4.
CStringArray::CStringArray(const std::vector<std::string>& strings) {
  std::size_t size = 0;
  for (const std::string& s : strings) size += s.size() + 1;
  text_.reserve(size);
  starts_.reserve(strings.size());
  for (const std::string& s : strings) {
    starts_.push_back(text_.size());
    text_.append(s).push_back('\0');
  }
  Rebuild();
}

// The block must not be null and must end with an empty entry, which stops the loop. For
// "a=1\0b=2\0\0" the starts are 0 and 4, and 8 bytes are copied, leaving out the final zero.
CStringArray CStringArray::FromWin32Block(const char* block) {
  CStringArray array;
  const char* entry = block;
  for (; *entry != '\0'; entry += std::strlen(entry) + 1) {
    array.starts_.push_back(static_cast<std::size_t>(entry - block));
  }
  array.text_.assign(block, static_cast<std::size_t>(entry - block));
  array.Rebuild();
  return array;
}

// Must run after every change to text_ or starts_, since the old pointers may refer to a buffer
// that is gone. With no strings the array still holds its closing null.
void CStringArray::Rebuild() {
  pointers_.clear();
  pointers_.reserve(starts_.size() + 1);
  for (std::size_t start : starts_) pointers_.push_back(text_.data() + start);
  pointers_.push_back(nullptr);
}

void CStringArray::Clear() {
  text_.clear();
  starts_.clear();
  Rebuild();
}

EnvironmentBlock EnvironmentBlock::FromProcess() {
  EnvironmentBlock block;
  std::lock_guard<std::mutex> lock(changesMutex);
  // environ itself can be null, for example after clearenv.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t eq = text.find('=');
    // Entries without '=' or with an empty name are not variables a child could read.
    if (eq == std::string_view::npos || eq == 0) continue;
    // The first of duplicate names wins, as it does with getenv, so both views agree.
    if (block.IndexOf(text.substr(0, eq)) == std::string::npos) block.entries_.emplace_back(text);
  }
  // Replayed after the copy so that the changes override environ.
  for (const Change& change : Changes()) {
    if (change.value) {
      block.Set(change.name, *change.value);
    } else {
      block.Remove(change.name);
    }
  }
  return block;
}

std::size_t EnvironmentBlock::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string& e = entries_[i];
    // The size test comes first to keep e[name.size()] in range. Requiring '=' right there stops
    // "PATH" from matching "PATHEXT=x".
    if (e.size() > name.size() && e[name.size()] == '=' && e.compare(0, name.size(), name) == 0) {
      return i;
    }
  }
  return std::string::npos;
}

std::optional<std::string> EnvironmentBlock::Get(std::string_view name) const {
  std::size_t i = IndexOf(name);
  if (i == std::string::npos) return std::nullopt;
  return entries_[i].substr(name.size() + 1);
}

bool EnvironmentBlock::Set(std::string_view name, std::string_view value) {
  if (!IsValidEnvironmentName(name)) return false;
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  std::size_t i = IndexOf(name);
  if (i == std::string::npos) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[i] = std::move(entry);
  }
  return true;
}

void EnvironmentBlock::Remove(std::string_view name) {
  std::size_t i = IndexOf(name);
  if (i != std::string::npos) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string EnvironmentBlock::ToWin32Block() const {
  std::string block;
  for (const std::string& e : entries_) {
    block += e;
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace win32

// For the value "abc" needed is 4: a size of 3 returns 4 and leaves the buffer untouched, a size
// of 4 copies the zero too and returns 3.
DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size) {
  if (name == nullptr || !win32::IsValidEnvironmentName(name)) {
    return win32::Fail(ERROR_ENVVAR_NOT_FOUND, 0);
  }
  std::optional<std::string> value;
  {
    std::lock_guard<std::mutex> lock(win32::changesMutex);
    value = win32::LookupLocked(name);
  }
  if (!value) return win32::Fail(ERROR_ENVVAR_NOT_FOUND, 0);
  DWORD needed = static_cast<DWORD>(value->size() + 1);
  if (buffer == nullptr || size < needed) return needed;
  std::memcpy(buffer, value->c_str(), needed);
  SetLastError(ERROR_SUCCESS);
  return needed - 1;
}

BOOL SetEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || !win32::IsValidEnvironmentName(name)) {
    return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  std::lock_guard<std::mutex> lock(win32::changesMutex);
  std::optional<std::string> newValue;
  if (value != nullptr) newValue = value;
  // Reusing the entry keeps at most one per name, which LookupLocked relies on when it stops at
  // the first match.
  for (win32::Change& change : win32::Changes()) {
    if (change.name == name) {
      change.value = std::move(newValue);
      return TRUE;
    }
  }
  // A removal is stored even for a name not yet in the list, because it has to hide what environ
  // may hold.
  win32::Changes().push_back(win32::Change{name, std::move(newValue)});
  return TRUE;
}

char* GetEnvironmentStrings() {
  std::string block = win32::EnvironmentBlock::FromProcess().ToWin32Block();
  char* copy = new char[block.size()];
  // Copied by size, since the zeros between entries would end a string copy early.
  std::memcpy(copy, block.data(), block.size());
  return copy;
}

BOOL FreeEnvironmentStrings(char* block) {
  delete[] block;
  return TRUE;
}
