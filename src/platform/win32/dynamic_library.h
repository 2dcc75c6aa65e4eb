// Libraries loaded at run time: LoadLibrary, GetProcAddress, FreeLibrary.
// Linux: dlopen(RTLD_NOW | RTLD_LOCAL), dlsym, dladdr1 and dlinfo (an export must be the
// library's own), dlclose.
//
// Names: the external libraries keep the names the program asks for, and a name map turns them
// into our shared objects in the program's folder: "TORLAN.DLL" is <folder>/libtorlan.so,
// "QUELDA.DLL" libquelda.so, "OSKEN.DLL" libosken.so, in any letter case (there is no dial-up
// library: "RASAPI32.DLL" is looked for as it is, and not found). Any other name is a path as it is (an ISAPI extension is an ELF shared object named by
// its full path); a name without '/' is looked for in the program's folder only, never on the
// system's library path or in the current folder. Names are in the ANSI code page.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/win32_errors.h"
#include "platform/win32/win_types.h"

// An export as GetProcAddress hands it out (the type every function type casts from without a
// warning); cast it to the export's own type.
using FARPROC = void (*)();

// The library, or null with ERROR_MOD_NOT_FOUND (126) when it cannot be loaded (missing, not a
// shared object, or with references that do not resolve). Loading a library that is loaded
// already gives the same module and counts one more load; each load needs its FreeLibrary.
HMODULE LoadLibrary(const char* fileName);

// The library's own export of that name, or null with ERROR_PROC_NOT_FOUND (127): a symbol that
// only a library it depends on (libc, ...) defines is not one of its exports. Null with
// ERROR_INVALID_HANDLE for a module that is not loaded.
FARPROC GetProcAddress(HMODULE module, const char* procName);

// Drops one load; the library is unloaded (its destructors run) with the last, and every export
// taken from it is invalid from then on: a caller whose threads may still be inside it keeps a
// load of its own until they have left. FALSE with ERROR_INVALID_HANDLE for a module that is not
// loaded.
BOOL FreeLibrary(HMODULE module);

namespace win32 {

// GetProcAddress cast to the export's type: `auto f = GetProcAddressAs<GetDLLVersionFn>(m, ...)`.
template <typename Fn>
Fn GetProcAddressAs(HMODULE module, const char* procName) {
  return reinterpret_cast<Fn>(GetProcAddress(module, procName));
}

// The file LoadLibrary opens for a name, in UTF-8 as Linux takes it ("" for a name that is not
// valid in the ANSI code page).
std::string LibraryPath(const char* name);

// Why the calling thread's last LoadLibrary failed, as the loader put it (for the error log).
std::string LastLibraryError();

// Libraries loaded right now (tests check that nothing stays loaded).
std::size_t LoadedLibraryCount();

// Tests: the folder in which the mapped names are looked for (nullopt: the program's folder
// again), and a file of their own for one mapped name ("TORLAN.DLL" -> a fixture library;
// nullopt removes it). Set them while no other thread loads libraries.
void SetLibraryFolderForTest(std::optional<std::string> folder);
void SetLibraryPathForTest(const std::string& name, std::optional<std::string> path);

}  // namespace win32
