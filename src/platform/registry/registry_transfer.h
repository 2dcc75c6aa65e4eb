// Export and import of the store as text in the store's own layout (hive_text.h), for the
// administrator's tool: a whole store or one subtree out, a file merged in as one change.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win_types.h"

namespace registry {

// The store's keys as text: the whole store when keyPath is null or empty, else that key and
// every key below it. SOFTWARE\Classes comes out empty: its keys are synthesised, not stored.
// ERROR_FILE_NOT_FOUND when the key does not exist; the store's own errors as the calls give them.
LONG ExportStore(const char* keyPath, std::string* text);

// Adds every key and value of a store text in one change (values that exist are replaced in
// their place). On failure nothing is changed and *problem says why: ERROR_BADDB for a text that
// does not parse ("line N: ..."), ERROR_ACCESS_DENIED when the store may not be written or the
// text puts anything below SOFTWARE\Classes.
LONG ImportStore(std::string_view text, std::string* problem);

}  // namespace registry
