// The rules by which every configuration value is read from the registry store (switch, number,
// text and path readers, each writing its default back when the value is missing), the switch
// writer of the option pages, the registry access mask and the administrator test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace shell {

// KeyAccess: read, set value and create subkey for an administrator; read only otherwise.
inline constexpr REGSAM kAdministratorAccess = 0x2001F;
inline constexpr REGSAM kReadOnlyAccess = 0x20019;

// The message and caption of CheckAdministrator's box (OK button, no icon, owned by the frame).
inline constexpr const char* kAdministratorMessage =
    "You should be Administrator to change options.";
inline constexpr const char* kAdministratorMessageJapanese =
    "オプションを変更するには Administrator 権限が必要です。";  // UTF-8
inline constexpr const char* kAdministratorCaption = "Error";

// The text of CheckAdministrator's box for the setting English, in the ANSI code page.
std::string AdministratorMessage(bool english);

// Joins a file name to a folder with exactly one '/'. An empty folder leaves the name relative
// (never the file-system root).
std::string JoinPath(const std::string& folder, const std::string& name);

// The readers. Each opens its key with the access mask; a missing key gets the default in the
// field, is created and gets the default written (named or own value), and the reader stops.
// Nothing is created or written with the read-only mask. A name that is null or empty addresses
// the key's own value. Key paths are full paths below HKEY_LOCAL_MACHINE.
//
// The results have opposite senses on purpose (later defaults depend on them):
//   ReadSwitch: none; ReadDword, ReadNumberText: true when the key was missing (had to be
//   created); ReadSwitchValue, ReadText*, ReadPath: true when the key existed.
class ValueReader {
 public:
  // documentRoot is the settings' DocumentRoot, which ReadPath puts in front of relative
  // defaults; it is read at each ReadPath call.
  ValueReader(REGSAM access, const std::string& documentRoot)
      : access_(access), documentRoot_(&documentRoot) {}

  REGSAM access() const { return access_; }
  // Where the readers note each stored value that is read as something else than it says (a
  // switch that is neither "On" nor "Off", a number with other text): one entry per value, as
  // `path "stored" read as what`. Null: no notes.
  void NoteReadingsIn(std::vector<std::string>* notes) { notes_ = notes; }

  // The key's own switch, its value "On"/"Off". Any other text (letter case counts), a missing
  // value or one too long is replaced by the default, which is written back.
  void ReadSwitch(const std::string& key, BYTE& flag, BYTE def) const;

  // A named switch: the path's last part after '\' names the value (no '\': the own value).
  // Only a missing or unreadable value gets the default written; any other text stays stored and
  // reads as Off.
  bool ReadSwitchValue(const std::string& path, BYTE& flag, BYTE def) const;

  // A REG_DWORD: 4 bytes whatever the stored kind (a shorter value is zero-extended). A missing
  // value or one longer than 4 bytes gets the default, written as REG_DWORD (REG_BINARY when
  // writeType says).
  bool ReadDword(const std::string& key, const char* name, DWORD& number, DWORD def,
                 DWORD writeType = REG_DWORD) const;

  // A number as decimal text, read up to 1024 bytes whatever the stored kind and converted as
  // atoi does. A failed read gives the default, written back as "%d" text only for a named
  // value.
  bool ReadNumberText(const std::string& key, const char* name, int& number, int def) const;

  // A text in a buffer of capacity bytes (so at most capacity - 1 characters). A missing or
  // longer text gives the default, written back only for a named value.
  bool ReadText(const std::string& key, const char* name, std::string& text,
                std::size_t capacity, std::string_view def) const;
  // Non-empty: in addition a named value stored empty gets a non-empty default written.
  bool ReadTextNonEmpty(const std::string& key, const char* name, std::string& text,
                        std::size_t capacity, std::string_view def) const;
  // Forced: in addition a named value always takes a non-empty default, which is written.
  bool ReadTextForced(const std::string& key, const char* name, std::string& text,
                      std::size_t capacity, std::string_view def) const;

  // A file path: a relative default (one not beginning with '/') is put under DocumentRoot
  // first; then the text rule; then the first doubled '/' of the text loses one '/', and the
  // mended text is written back. A text that begins with a URL scheme ("http://...") is neither
  // mended nor written.
  bool ReadPath(const std::string& key, const char* name, std::string& text,
                std::size_t capacity, std::string_view def) const;

 private:
  enum class TextRule { Plain, NonEmpty, Forced };
  bool ReadTextRule(const std::string& key, const char* name, std::string& text,
                    std::size_t capacity, std::string_view def, TextRule rule) const;

  void Note(const std::string& path, const char* name, std::string_view stored, std::string_view readAs) const;

  REGSAM access_;
  const std::string* documentRoot_;
  std::vector<std::string>* notes_ = nullptr;
};

// The C run-time's atoi: leading white space, an optional sign, digits up to the first other
// character, 0 without digits; values beyond the 32-bit range are clamped.
int AtoiText(std::string_view text);

// httpWindow::WriteOnOff: opens the key (never creates it) and sets the value (null or empty name:
// the own value) to "On" for 1, else "Off". Returns the registry's error of the open or of the
// write, 0 when the value was written.
LONG WriteOnOff(REGSAM access, const std::string& key, const char* name, BYTE flag);

// IsAdministrator: HKLM\SOFTWARE opens with read, set-value and create-subkey access: true;
// access denied: false; any other failure: true only when loginName (null when it cannot be read)
// equals "administrator" ignoring letter case.
bool IsAdministrator(const char* loginName);

}  // namespace shell
