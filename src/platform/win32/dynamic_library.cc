// The module table (module value -> dlopen handle and load count) and the name map.
#include "platform/win32/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win32/os_info.h"
#include "platform/win32/os_path.h"
#include "platform/win32/sys.h"
#include "platform/win32/thread.h"
#include "text/ascii.h"

namespace win32 {
namespace {

struct MappedName {
  const char* windowsName;
  const char* fileName;
};
constexpr MappedName kMappedNames[] = {
    {"TORLAN.DLL", "libtorlan.so"},
    {"QUELDA.DLL", "libquelda.so"},
    {"OSKEN.DLL", "libosken.so"},
};

struct Module {
  void* library;      // dlopen's handle
  std::size_t loads;  // LoadLibrary calls not yet freed
};

struct ModuleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, Module> modules;
  std::unordered_map<void*, std::uintptr_t> values;  // dlopen handle -> module value
  // Values are never reused, so a stale module fails instead of naming another library.
  std::uintptr_t next = 0x10000000;
  std::optional<std::string> folderForTest;
  std::map<std::string, std::string> pathsForTest;  // upper-case name -> file
};

// Never destroyed: detached threads may still free libraries while the process exits.
ModuleTable& Table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

thread_local std::string lastLoaderError;
// A thread kept for the next CreateThread starts it with no loader error, as a new thread does.
const bool loaderErrorResets =
    (RegisterThreadResetHook([] { lastLoaderError.clear(); }), true);

std::string ProgramFolder() {
  std::string program = ModuleFileName();
  std::size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = ascii::Upper(c);
  return text;
}

}  // namespace

std::string LibraryPath(const char* name) {
  std::optional<std::string> osName = OsPathFromAnsi(name);
  if (!osName) return "";
  ModuleTable& table = Table();
  std::optional<std::string> folder;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto test = table.pathsForTest.find(UpperAscii(*osName));
    if (test != table.pathsForTest.end()) return test->second;
    folder = table.folderForTest;
  }
  if (osName->find('/') != std::string::npos) return *osName;
  std::string fileName = *osName;
  for (const MappedName& mapped : kMappedNames) {
    if (strcasecmp(osName->c_str(), mapped.windowsName) == 0) fileName = mapped.fileName;
  }
  std::string base = folder ? *folder : ProgramFolder();
  if (base.empty()) return "";
  return base + "/" + fileName;
}

std::string LastLibraryError() { return lastLoaderError; }

std::size_t LoadedLibraryCount() {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.modules.size();
}

void SetLibraryFolderForTest(std::optional<std::string> folder) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.folderForTest = std::move(folder);
}

void SetLibraryPathForTest(const std::string& name, std::optional<std::string> path) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (path) {
    table.pathsForTest[UpperAscii(name)] = *path;
  } else {
    table.pathsForTest.erase(UpperAscii(name));
  }
}

}  // namespace win32

HMODULE LoadLibrary(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0')
    return win32::Fail(ERROR_INVALID_PARAMETER, nullptr);
  std::string path = win32::LibraryPath(fileName);
  if (path.empty()) {
    win32::lastLoaderError = "no file for the library name";
    return win32::Fail(ERROR_MOD_NOT_FOUND, nullptr);
  }
  // Outside the table's lock: the library's constructors may load libraries themselves.
  void* library = win32::sys::calls.dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = win32::sys::calls.dlerror();
    win32::lastLoaderError = why != nullptr ? why : path;
    return win32::Fail(ERROR_MOD_NOT_FOUND, nullptr);
  }
  win32::ModuleTable& table = win32::Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto known = table.values.find(library);
  std::uintptr_t value;
  if (known != table.values.end()) {
    value = known->second;
    ++table.modules[value].loads;  // dlopen counted this load as well
  } else {
    value = table.next;
    table.next += 0x10000;
    table.modules.emplace(value, win32::Module{library, 1});
    table.values.emplace(library, value);
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HMODULE>(value);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  // Small values are ordinals, which our libraries do not have.
  if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
    return win32::Fail(ERROR_PROC_NOT_FOUND, nullptr);
  }
  win32::ModuleTable& table = win32::Table();
  // Under the lock, so that a FreeLibrary on another thread cannot unload the library meanwhile.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.modules.find(reinterpret_cast<std::uintptr_t>(module));
  if (it == table.modules.end()) return win32::Fail(ERROR_INVALID_HANDLE, nullptr);
  void* library = it->second.library;
  const win32::sys::Table& sys = win32::sys::calls;
  sys.dlerror();
  void* symbol = sys.dlsym(library, procName);
  if (symbol == nullptr) return win32::Fail(ERROR_PROC_NOT_FOUND, nullptr);
  // dlsym also searches the libraries this one depends on; only its own symbols are exports.
  Dl_info info;
  struct link_map* owner = nullptr;
  struct link_map* self = nullptr;
  if (sys.dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      sys.dlinfo(library, RTLD_DI_LINKMAP, &self) != 0 || owner == nullptr || owner != self) {
    return win32::Fail(ERROR_PROC_NOT_FOUND, nullptr);
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  win32::ModuleTable& table = win32::Table();
  void* library;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.modules.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == table.modules.end()) return win32::Fail(ERROR_INVALID_HANDLE, FALSE);
    library = it->second.library;
    if (--it->second.loads == 0) {
      table.values.erase(library);
      table.modules.erase(it);
    }
  }
  // Outside the lock: the library's destructors run here with the last load.
  win32::sys::calls.dlclose(library);
  return TRUE;
}
