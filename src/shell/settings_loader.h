// The configuration loader: reads a profile's whole key tree into a Settings record in a fixed
// order (later defaults depend on earlier results), creates what is missing and
// writes the defaults (unless the access mask is read only), migrates the layouts of older
// releases and rotates the logs at start when LogClear asks for it.
//
// The facts of the machine (language, computer and login names, current folder, the perl found
// on PATH) and the few actions on it (change folder, rotate a log) come in through
// LoaderEnvironment, so that the loader runs without a window and a test can fix them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings.h"

namespace shell {

// Counts read from the store are bounded to this many rows in memory: a damaged count must not
// make the loader create millions of keys or values.
inline constexpr DWORD kMaxListRows = 1024;

struct LoaderEnvironment {
  std::string ProfileName = "default";
  bool JapaneseSystem = false;
  bool IsNT3 = false;
  std::optional<std::string> ComputerName;  // none when it cannot be read
  std::string CurrentDirectory;
  std::optional<std::string> LoginName;  // none when it cannot be read
  std::string Desktop;                   // the desktop name of the process's start-up data
  std::string PerlProgram = "perl";      // the perl found on PATH
  // Makes a folder the process's current folder (DocumentRoot, when its key existed).
  std::function<void(const std::string&)> SetCurrentDirectory;
  // The present local time (GetLocalTime when empty).
  std::function<SYSTEMTIME()> Now;
  // Rotates one log (RotateLog of log_rotation.h when empty).
  std::function<bool(const std::string& path, const char* mode, const SYSTEMTIME& now)> RotateLog;
};

struct LoadResult {
  std::string HostName;  // the server window's host name: the computer's name or "localhost"
};

// Loads every setting of env.ProfileName into settings, whose KeyAccess the caller has set
// (IsAdministrator). The record's lists are replaced; the caller holds no server thread yet.
LoadResult LoadSettings(Settings& settings, const LoaderEnvironment& env);

// One of the three content-negotiation lists ("Lang", "Type", "Encoding") of
// ContentNegotiation\<name>\Exts: count rows of token names and their extensions, the missing
// ones taken from the list's seeds and written while seeds remain.
void LoadNegotiationList(const Settings& settings, const char* name, DWORD count,
                         std::vector<std::string>& extensions, std::vector<std::string>& names);

}  // namespace shell
