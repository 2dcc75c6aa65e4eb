// The extension of a request URL or of a file path, which selects the MIME type, the program
// association and the CGI handling of a document.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace http_text {

// Finds the first extension of an enabled program association that stands in `text` followed by
// a separator, and returns it with its dot and that separator (".php/"); empty when none does.
// The program-association list answers this; an empty function means there is none.
using AssociatedExtensionFinder = std::function<std::string(std::string_view text)>;

// The lower-case extension of a URL, first rule that applies: ".exe/", ".bat/" or ".pl/" (either
// letter case) anywhere give "exe", "bat", "pl"; then an association extension followed by '/';
// then ".cgi/" gives "cgi"; otherwise the text after the last '.' up to the end, '"' or '/'.
// Empty without a '.', and when that text is 64 characters or more (the 64-byte buffer).
std::string GetUrlExtension(std::string_view url, const AssociatedExtensionFinder& find = {});

// The same rules for a file path, whose separator is '/' as well; the last text runs to the end
// or '/', its white space is replaced by '_' in `path` itself, and an extension of 9 characters
// or more is empty.
std::string GetFileExtension(std::string& path, const AssociatedExtensionFinder& find = {});

}  // namespace http_text
