// The content type of a static document, by the first rule that applies: the negotiated
// variant's type, the built-in rows (with the pages that hold server-side includes), the MIME
// list of the settings, the system's file classes in the registry (each extension's answer kept
// for a second), the default type.
#pragma once

#include <string>
#include <string_view>

namespace shell {
struct Settings;
}

namespace server {

class VaryValue;

struct ContentTypeChoice {
  std::string type;
  bool ssiPage = false;  // the page's includes are processed
};

// The type of the document `filePath` at `url` with the lower-case `extension`; `variant` is the
// variant that negotiation chose (null when it chose none). `includesServed`: SSI is On and a
// producer of pages with includes is installed (content_producers.h, whose HasSSIDirective and
// IsRootIndex the include rules ask); otherwise such a page is a plain document of its type.
// Reads the MIME lists under ListLock.
ContentTypeChoice ChooseContentType(const shell::Settings& settings, std::string_view extension,
                                    std::string_view url, const std::string& filePath,
                                    const VaryValue* variant, bool includesServed);

// Whether `entries` ("dxr, dir, dcr") holds the extension: entries separated by ',', each without
// its leading blanks and cut at its first blank, compared exactly.
bool ExtensionListHolds(std::string_view entries, std::string_view extension);

// The "Content Type" (REG_SZ) of HKEY_LOCAL_MACHINE "SOFTWARE\Classes\.<extension>" into *type;
// false when the key or the value is missing.
bool GetRegistryMimeType(std::string_view extension, std::string* type);

}  // namespace server
