// Folder listings: FindFirstFile, FindNextFile and FindClose with WIN32_FIND_DATA (name,
// attributes, size, times). Names are in the ANSI code page, converted at the boundary.
// Linux: open(O_DIRECTORY) through the call table, fdopendir, readdir, fstatat; stat for a
// pattern without '*'.
#pragma once

#include "platform/win32/files.h"  // the FILE_ATTRIBUTE_* values
#include "platform/win32/win_types.h"

inline constexpr DWORD MAX_PATH = 260;
inline constexpr LONG ERROR_NO_MORE_FILES = 18;

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the last write time: Linux keeps no creation time in stat
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];     // the name alone, in the ANSI code page, zero-terminated
  char cAlternateFileName[14];  // always empty: there are no short (8.3) names
};

// The first entry of the folder named by the pattern's part before its last '/' (the current
// folder without one) whose name matches the part after it, and a handle for the rest; the
// handle goes with FindClose. In the pattern's name, '*' matches any run of characters and a
// final ".*" also matches the name without it (so "index.html.*" lists index.html itself as
// Windows does); every other character, '?' included, stands for itself, with letter case. A
// pattern without '*' looks one name up. Entries come sorted by name (letters compared in upper
// case, then by their bytes), so a listing is the same on every file system.
// Left out: entries that are neither a regular file nor a folder (a FIFO or device would block
// a reader), entries whose name cannot be written in the ANSI code page (it could not be opened
// by that name), and entries gone before they could be examined (a broken symbolic link).
// Attributes: FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write permission for
// anyone), else FILE_ATTRIBUTE_NORMAL.
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND for
// a missing folder or an empty pattern, ERROR_INVALID_NAME for a '*' before the last '/' or a
// name not valid in the ANSI code page.
HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data);
// The next entry; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
// FALSE with ERROR_INVALID_HANDLE for a handle that is no open listing.
BOOL FindClose(HANDLE find);
