// The registry as the system's code calls it: RegOpenKeyEx, RegCreateKeyEx, RegQueryValueEx,
// RegSetValueEx, RegEnumValue, RegEnumKeyEx, RegDeleteValue, RegDeleteKey and RegCloseKey with
// their Win32 result codes. Only HKEY_LOCAL_MACHINE exists. It is backed by one text file (see
// registry_store.h): $VONDREL_HKLM when set, else /var/lib/vondrel/hklm.reg for root, else
// $XDG_CONFIG_HOME (or ~/.config)/vondrel/hklm.reg.
//
// Key and value names compare without ASCII case (never folding a Shift_JIS trail byte); the
// first spelling is kept. Values enumerate in insertion order, and an overwrite keeps its place.
// Each handle carries the access mask it was opened with: a handle without KEY_SET_VALUE refuses
// RegSetValueEx and RegDeleteValue with ERROR_ACCESS_DENIED, one without KEY_CREATE_SUB_KEY
// refuses RegCreateKeyEx of a missing key below it. A write right is granted at open only when
// this process may write the store file (this is how "not an administrator" shows).
// HKLM\SOFTWARE\Classes is a read-only view of /etc/mime.types: a key ".ext" per extension with
// the REG_SZ value "Content Type". A store file that does not parse makes the calls fail with
// ERROR_BADDB and is never written.
#pragma once

#include <string>

#include "platform/win32/win_types.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;
using PHKEY = HKEY*;

// The one predefined root. Its handle needs no closing.
extern const HKEY HKEY_LOCAL_MACHINE;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value kinds.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// RegCreateKeyEx dispositions and options.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;

// Opens an existing key. ERROR_FILE_NOT_FOUND when it does not exist; ERROR_ACCESS_DENIED when
// a write right is asked for and this process may not write the store.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens a key, creating every missing level. disposition (may be null) tells which happened.
// The class, security attributes and options are accepted and ignored.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                    DWORD options, REGSAM desired, const void* security, PHKEY result,
                    DWORD* disposition);

// Reads a value (a null or empty name: the key's own value). With data null, only the size is
// returned in *dataSize. A buffer smaller than the value gives ERROR_MORE_DATA with the size
// needed in *dataSize. Returns the stored bytes whatever their kind; REG_SZ comes back exactly as
// stored (no terminating zero is added).
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* dataSize);

// Stores exactly dataSize bytes under the kind given.
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD dataSize);

// The index-th value in insertion order; ERROR_NO_MORE_ITEMS past the end. *nameSize is the
// buffer size in bytes on entry and the name's length without its zero on return; a name or data
// that does not fit gives ERROR_MORE_DATA. The key's own value has the empty name.
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* nameSize, DWORD* reserved,
                  DWORD* type, BYTE* data, DWORD* dataSize);

// The index-th direct subkey in creation order; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                  char* keyClass, DWORD* classSize, void* lastWriteTime);

LONG RegDeleteValue(HKEY key, const char* valueName);

// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED for a key that has, for SOFTWARE and
// SOFTWARE\Classes, and through a handle without KEY_SET_VALUE or KEY_CREATE_SUB_KEY).
LONG RegDeleteKey(HKEY key, const char* subKey);

LONG RegCloseKey(HKEY key);

// ---- Not Win32: what the administrator's tool and the tests need to know about the store ----
namespace registry {

// The path of the file that HKEY_LOCAL_MACHINE stands for in this process now.
std::string StorePath();

// Why the store cannot be used ("<path>:<line>: ..." when it does not parse, "<path>: ..." when
// it cannot be read); empty when it can. Calls fail meanwhile (ERROR_BADDB when it does not
// parse), and the file is never written.
std::string StoreProblem();

// Looks at the store file now: ERROR_SUCCESS when it can be used (it parses, is empty, or does
// not exist yet); else the calls' error, and *report (when not null) is the line the layer wrote
// to standard error: "<problem>: the store does not parse; it is not used and is left as it is"
// (or "cannot be read"), followed for a file that does not parse by the way out: move it away,
// then import a saved export.
LONG CheckStore(std::string* report);

// SOFTWARE\Classes is read from this mime.types file instead of /etc/mime.types; "" restores it.
void SetMimeTypesPathForTest(const std::string& path);

// Whether a rewrite of the store is fsync'ed before its rename (always, unless a test says
// otherwise). Tests that write thousands of stores and never crash in the middle of a write may
// skip it: on a busy disk it is most of their time. The program never calls this.
void SetStoreSyncForTest(bool sync);

}  // namespace registry
