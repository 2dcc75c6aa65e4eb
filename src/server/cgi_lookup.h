// The small lookups over CGI aliases and program associations that the request handler, the
// mapping, the CGI, SSI and ISAPI code share: the CGI alias of a URL or of a folder, and where a
// URL's PATH_INFO begins. Each takes the settings' ListLock shared for the time of the call, so
// the caller must not hold it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http_text/extension.h"
#include "server/host_lists.h"
#include "shell/settings.h"

namespace server {

// The host's first enabled CGI alias (the virtual host's for vhostIndex 0 or more, else the main
// host's) whose name begins the URL and is followed there by '/' or the end. The match carries
// the name without its state character and the folder, copied, so a list replaced afterwards
// cannot change them.
std::optional<AliasMatch> FindCgiAlias(std::string_view url, const shell::Settings& settings,
                                       int vhostIndex);
// The same over the folders: the folder (without a trailing '/') begins the path and is followed
// there by '/' or the end.
std::optional<AliasMatch> FindCgiAliasDir(std::string_view path, const shell::Settings& settings,
                                          int vhostIndex);

// The first extension of an enabled program association (rows in order, each row's extensions
// in order, letter case ignored) that stands in the text followed by '/' or else by '\\'. Gives
// the extension with its dot and that separator in *token (".pl/") and returns its position in
// the text; npos when none does.
std::size_t FindAssociatedExtension(std::string_view text, std::string* token,
                                    const shell::Settings& settings);

// FindAssociatedExtension as the extension readers of http_text/extension.h take it.
http_text::AssociatedExtensionFinder AssociatedExtensions(const shell::Settings& settings);

// Where PATH_INFO begins: the position of the '/' after the first associated extension in the
// URL, npos when there is none. The script path, when given, is cut right after the same
// extension followed by '/'.
std::size_t GetPathInfo(std::string_view url, std::string* scriptPath,
                        const shell::Settings& settings);

}  // namespace server
