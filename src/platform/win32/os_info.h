// What the program asks the system about itself: the Windows version it behaves as (always the
// NT family, 5.1), whether the machine is Japanese, the user and computer names, the current
// folder and the program's own path. Names come back in the ANSI code page.
// Linux: the locale variables and /etc/default/locale (or /etc/locale.conf), getpwuid_r of the
// effective user, gethostname, getcwd/chdir, readlink("/proc/self/exe").
#pragma once

#include <optional>
#include <string>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win_types.h"

struct OSVERSIONINFO {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// NT family, 5.1, build 2600.
BOOL GetVersionEx(OSVERSIONINFO* info);

inline constexpr LANGID LANG_ID_JAPANESE = 0x0411;
inline constexpr LANGID LANG_ID_ENGLISH_US = 0x0409;
// 0x0411 when the user's (system's) locale is Japanese, else 0x0409. See win32::JapaneseSystem.
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();

// *size: the buffer's size on entry; the length with its zero on success. A buffer too small
// gives ERROR_INSUFFICIENT_BUFFER with the size needed.
BOOL GetUserName(char* buffer, DWORD* size);
// *size: the buffer's size on entry; the length without its zero on success (as Win32 has it).
BOOL GetComputerName(char* buffer, DWORD* size);
// The length without its zero, or the size needed (zero included) when the buffer is too small;
// 0 on failure.
DWORD GetCurrentDirectory(DWORD size, char* buffer);
BOOL SetCurrentDirectory(const char* path);
// module must be null (the program). The length copied without its zero; a buffer too small
// gets the cut path and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);

namespace win32 {

// The operating system as the program's branches see it.
struct OsVersion {
  bool IsNT = true;
  bool IsNT3 = false;
  bool IsNT5 = true;
  bool IsXP = true;
  bool IsWin98 = false;
  bool IsWinMe = false;
  DWORD majorVersion = 5;
  DWORD minorVersion = 1;
};
OsVersion GetOsVersion();

inline constexpr char kSystemLocaleFile[] = "/etc/default/locale";
inline constexpr char kSystemLocaleFileAlternative[] = "/etc/locale.conf";

// A locale name that begins with "ja" ("ja_JP.UTF-8", "ja").
bool IsJapaneseLocaleName(const char* name);
// The user's locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG (null counts as empty).
bool UserLocaleIsJapanese(const char* lcAll, const char* lcMessages, const char* lang);
// The system's locale: the LANG of a locale file ("LANG=ja_JP.UTF-8", quotes and "export"
// allowed, the last assignment counts); false when the file cannot be read.
bool SystemLocaleIsJapanese(const std::string& localeFile);

// The user's or the system's locale is Japanese. Worked out once per process (the locale need not
// be installed: only the names count); a test may fix the answer.
bool JapaneseSystem();
void SetJapaneseSystemForTest(std::optional<bool> japanese);

// The names in UTF-8 as Linux gives them ("" when unknown).
std::string UserName();
std::string ComputerName();
std::string CurrentDirectory();
std::string ModuleFileName();

}  // namespace win32
