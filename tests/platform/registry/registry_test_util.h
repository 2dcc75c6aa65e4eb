// Small helpers over the Reg* calls for the registry tests: set and get values as strings,
// list value and subkey names, create keys with a mask, a handle that closes itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace registrytest {

// Closes the handle at the end of the scope.
struct Handle {
  HKEY h = nullptr;
  Handle() = default;
  explicit Handle(HKEY key) : h(key) {}
  Handle(Handle&& o) noexcept : h(std::exchange(o.h, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h, o.h);
    return *this;
  }
  ~Handle() {
    if (h != nullptr) RegCloseKey(h);
  }
  operator HKEY() const { return h; }
};

inline constexpr REGSAM kReadWrite = 0x2001F;

// Opens or creates the key below HKLM; fails the test (null handle) when it cannot.
Handle CreateKey(const std::string& path, REGSAM access = kReadWrite);

LONG SetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes);
inline LONG SetSz(HKEY key, const std::string& name, const std::string& bytes) {
  return SetValue(key, name, REG_SZ, bytes);
}

struct Stored {
  DWORD type = 0;
  std::string bytes;
  bool operator==(const Stored&) const = default;
};
std::optional<Stored> GetValue(HKEY key, const std::string& name);

std::vector<std::string> ValueNames(HKEY key);
std::vector<std::string> SubkeyNames(HKEY key);

}  // namespace registrytest
