// A key of the registry store held open for the configuration code: open or create with an access
// mask, read values into bounded buffers, write texts, numbers and 4-byte binaries, enumerate
// values, and close on destruction. Paths are full paths below HKEY_LOCAL_MACHINE.
#pragma once

#include <cstddef>
#include <string>

#include "platform/registry/registry.h"

namespace shell {

// The profile's key: "SOFTWARE\Vondrel\<profile>".
std::string ProfileKey(const std::string& profile);

// Whether a mask lets this process change the store (the administrator's mask does, the read-only
// one does not).
inline bool MayWrite(REGSAM access) { return (access & KEY_SET_VALUE) != 0; }

// One value as enumerated: name, kind and raw bytes.
struct EnumeratedValue {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key. Returns the registry's result.
  LONG Open(const std::string& path, REGSAM access);
  // Opens a key or creates it with its missing parents; *created tells which. A mask that may
  // not write never creates anything: such a user could not create a key on Windows either.
  LONG Create(const std::string& path, REGSAM access, bool* created = nullptr);
  void Close();
  bool IsOpen() const { return key_ != nullptr; }

  // Reads a value whatever its kind into a buffer of capacity bytes. A text read this way must
  // leave room for its terminating zero, so a value of capacity bytes or more counts as
  // unreadable (ERROR_MORE_DATA). The text is cut at its first zero byte, as a C string would be.
  LONG QueryText(const char* name, std::size_t capacity, std::string& text) const;
  // Reads up to 4 bytes whatever the kind: a shorter value gives its bytes with the rest zero, a
  // longer one ERROR_MORE_DATA.
  LONG QueryDword(const char* name, DWORD& number) const;

  LONG SetText(const char* name, const std::string& text) const;
  LONG SetDword(const char* name, DWORD number) const;
  LONG SetBinaryDword(const char* name, DWORD number) const;
  LONG DeleteValue(const char* name) const;

  // The index-th value in insertion order, with the name and the data bounded as a C buffer of
  // nameCapacity and dataCapacity bytes would bound them. ERROR_NO_MORE_ITEMS past the end,
  // ERROR_MORE_DATA for a value that does not fit (the caller skips it).
  LONG EnumValue(DWORD index, std::size_t nameCapacity, std::size_t dataCapacity,
                 EnumeratedValue& value) const;

  HKEY handle() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Deletes a key that has no subkeys, through its parent opened with the mask (nothing happens
// with a mask that may not write).
LONG DeleteRegKey(const std::string& path, REGSAM access);

}  // namespace shell
