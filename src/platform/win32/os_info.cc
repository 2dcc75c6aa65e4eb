// OS and locale facts, and the Win32 calls that hand them out in buffers.
#include "platform/win32/os_info.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <vector>

#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/text_cp932.h"
#include "platform/win32/win32_errors.h"

namespace win32 {
namespace {

// Read on every request: atomics, never a lock. -1 while not set (the override) or not yet
// looked up (the detection, which gives the same answer whichever thread makes it first).
std::atomic<int> japaneseOverride{-1};
std::atomic<int> japaneseDetected{-1};

// The first of the two files that opens decides alone; the second is not asked even when the first
// sets no LANG.
bool SystemIsJapanese() {
  for (const char* file : {kSystemLocaleFile, kSystemLocaleFileAlternative}) {
    std::ifstream probe(file);
    if (probe.good()) return SystemLocaleIsJapanese(file);
  }
  return false;
}

// The environment is read anew on each call; only JapaneseSystem keeps an answer.
bool UserIsJapanese() {
  return UserLocaleIsJapanese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                              std::getenv("LANG"));
}

// A text of blanks alone gives an empty string. '\r' counts as a blank, so lines that end in CR LF
// read the same.
std::string TrimBlanks(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Copies a name in the ANSI code page into a caller's buffer, Win32 style: *size is the buffer
// size on entry; on return the length, with the zero counted when `countZero`.
BOOL CopyName(const std::string& utf8, char* buffer, DWORD* size, bool countZero) {
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (utf8.empty()) return Fail(ERROR_GEN_FAILURE, FALSE);
  std::string ansi = cp932::AnsiFromUtf8(utf8);
  // The length is counted in the ANSI text, not in UTF-8, as the two differ for Japanese names.
  // "abc" needs 4: a smaller buffer gets nothing written and *size = 4, while success gives 4 or 3
  // depending on `countZero`.
  DWORD needed = static_cast<DWORD>(ansi.size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  std::memcpy(buffer, ansi.c_str(), needed);
  *size = countZero ? needed : needed - 1;
  return TRUE;
}

// Win32's "length, or the size needed" convention of GetCurrentDirectory.
DWORD CopyPath(const std::string& utf8, DWORD size, char* buffer) {
  if (utf8.empty()) return 0;
  std::string ansi = cp932::AnsiFromUtf8(utf8);
  DWORD needed = static_cast<DWORD>(ansi.size() + 1);
  // The caller tells the cases apart by comparing the result with `size`. "/home" returns 5 when
  // copied, but 6 when the buffer holds only 5.
  if (buffer == nullptr || size < needed) return needed;
  std::memcpy(buffer, ansi.c_str(), needed);
  return needed - 1;
}

}  // namespace

OsVersion GetOsVersion() { return OsVersion{}; }

// Looks at the first two bytes only, so "ja" and "ja_JP.UTF-8" both pass. The tests run in order
// and stop at the closing zero of a shorter name.
bool IsJapaneseLocaleName(const char* name) {
  return name != nullptr && name[0] == 'j' && name[1] == 'a';
}

// The first value that is set and not empty decides, in the order of precedence that POSIX gives
// these variables. LC_ALL=C with LANG=ja_JP.UTF-8 is therefore not Japanese.
bool UserLocaleIsJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && *value != '\0') return IsJapaneseLocaleName(value);
  }
  return false;
}

bool SystemLocaleIsJapanese(const std::string& localeFile) {
  std::ifstream in(localeFile);
  std::string line;
  std::string lang;
  // Reads shell-style assignments: export LANG="ja_JP.UTF-8" loses its prefix, then its quotes. A
  // later LANG line replaces an earlier one, as in a shell. A line commented out with # does not
  // begin with LANG= and is skipped. A file that cannot be opened leaves `lang` empty, which gives
  // false.
  while (std::getline(in, line)) {
    line = TrimBlanks(line);
    if (line.rfind("export ", 0) == 0) line = TrimBlanks(line.substr(7));
    if (line.rfind("LANG=", 0) != 0) continue;
    std::string value = TrimBlanks(line.substr(5));
    // The length test keeps a lone quote character from being taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    lang = value;
  }
  return IsJapaneseLocaleName(lang.c_str());
}

bool JapaneseSystem() {
  // The test override goes before the stored detection and does not change it, so clearing the
  // override brings the detected answer back.
  if (const int forced = japaneseOverride.load(std::memory_order_acquire); forced >= 0) {
    return forced != 0;
  }
  int detected = japaneseDetected.load(std::memory_order_acquire);
  if (detected < 0) {
    // Looked up once per process: a later change of the environment or the locale file is not
    // noticed here.
    detected = UserIsJapanese() || SystemIsJapanese() ? 1 : 0;
    japaneseDetected.store(detected, std::memory_order_release);
  }
  return detected != 0;
}

// nullopt takes the override away.
void SetJapaneseSystemForTest(std::optional<bool> japanese) {
  japaneseOverride.store(japanese ? (*japanese ? 1 : 0) : -1, std::memory_order_release);
}

std::string UserName() {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  int rc;
  // ERANGE means that the entry's strings did not fit; the buffer doubles from 16384 bytes up to 1
  // MiB, after which the name is given up as empty.
  while ((rc = sys::calls.getpwuid_r(sys::calls.geteuid(), &entry, buffer.data(), buffer.size(),
                                     &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // pw_name points into `buffer`, so it must be copied into the returned string before the
  // function ends. An id without an entry gives rc 0 with `found` null.
  return rc == 0 && found != nullptr && found->pw_name != nullptr ? found->pw_name : "";
}

std::string ComputerName() {
  char name[256];
  if (sys::calls.gethostname(name, sizeof name) != 0) return "";
  // gethostname need not write the closing zero when it cuts a long name short.
  name[sizeof name - 1] = '\0';
  return name;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (sys::calls.getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE is worth a larger buffer; any other error, such as a folder that was removed,
    // ends the search.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string ModuleFileName() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = sys::calls.readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    // readlink writes no closing zero and cuts a long path without an error. A completely filled
    // buffer may thus hold a cut path, and only n below the buffer's size proves it whole.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace win32

BOOL GetVersionEx(OSVERSIONINFO* info) {
  if (info == nullptr) return win32::Fail(ERROR_INVALID_PARAMETER, FALSE);
  win32::OsVersion version = win32::GetOsVersion();
  info->dwMajorVersion = version.majorVersion;
  info->dwMinorVersion = version.minorVersion;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}

// Asks the environment directly, past the override and the stored answer of JapaneseSystem.
LANGID GetUserDefaultLangID() {
  return win32::UserIsJapanese() ? LANG_ID_JAPANESE : LANG_ID_ENGLISH_US;
}

LANGID GetSystemDefaultLangID() {
  return win32::SystemIsJapanese() ? LANG_ID_JAPANESE : LANG_ID_ENGLISH_US;
}

BOOL GetUserName(char* buffer, DWORD* size) {
  // The length returned counts the closing zero here but not in GetComputerName, as the two Win32
  // calls differ.
  return win32::CopyName(win32::UserName(), buffer, size, true);
}

BOOL GetComputerName(char* buffer, DWORD* size) {
  return win32::CopyName(win32::ComputerName(), buffer, size, false);
}

DWORD GetCurrentDirectory(DWORD size, char* buffer) {
  std::string path = win32::CurrentDirectory();
  if (path.empty()) return win32::Fail(win32::ErrorFromErrno(errno), 0);
  return win32::CopyPath(path, size, buffer);
}

// The current directory belongs to the whole process, so relative paths change for every thread.
BOOL SetCurrentDirectory(const char* path) {
  std::optional<std::string> osPath = win32::OsPathFromAnsi(path);
  if (!osPath) return FALSE;
  if (win32::sys::calls.chdir(osPath->c_str()) != 0) {
    return win32::Fail(win32::ErrorFromErrnoForPath(errno, *osPath), FALSE);
  }
  return TRUE;
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
  // Only the program itself, a null module, is known here.
  if (module != nullptr) return win32::Fail(ERROR_MOD_NOT_FOUND, 0);
  std::string path = win32::ModuleFileName();
  if (path.empty()) return win32::Fail(ERROR_GEN_FAILURE, 0);
  if (buffer == nullptr || size == 0) return win32::Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::string ansi = cp932::AnsiFromUtf8(path);
  // Unlike CopyPath, this fills a short buffer with the start of the path. With 10 bytes of path
  // and size 8, 7 bytes and a zero are written and 8 is returned, so a result equal to `size`
  // means a cut name.
  if (ansi.size() + 1 > size) {
    std::memcpy(buffer, ansi.data(), size - 1);
    buffer[size - 1] = '\0';
    return win32::Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  return static_cast<DWORD>(ansi.size());
}
