// The program associations (the settings' Progs rows: an extension list, a program, attribute
// bits) as the request handler, the error documents and the CGI dispatcher look them up. Each
// lookup takes the settings' ListLock shared for the time of the call (the File Types page
// replaces the rows while the server runs) and hands out copies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win_types.h"
#include "shell/settings.h"

namespace server {
struct Request;
}

namespace dynamic {

// The attribute bits of a row.
inline constexpr DWORD kProgEnabled = 1;
inline constexpr DWORD kProgAnywhere = 2;        // also outside the CGI alias folders
inline constexpr DWORD kProgPathTranslated = 4;  // PATH_TRANSLATED is the script's own file
inline constexpr DWORD kProgShebang = 8;         // read the script's "#!" line
inline constexpr DWORD kProgCheckExe = 0x10;     // a script that is an executable runs itself

struct ProgRow {
  int index = -1;
  std::string names;    // ".pl,.cgi"
  std::string program;  // "perl", "--self--", "php-cgi -d cgi.force_redirect=0"
  DWORD attrs = 0;
  bool RunsItself() const { return program.find("--") != std::string::npos; }
};

// The row of that index, copied; none for an index that names no row.
std::optional<ProgRow> ProgRowAt(const shell::Settings& settings, int index);

// Whether "." + the extension stands in the names of an enabled row, followed by the end, a
// blank or ','.
bool IsProgExtension(const shell::Settings& settings, std::string_view extension);

// The first enabled row whose names hold "." + the extension as IsProgExtension tests it.
std::optional<int> FindProgIndex(const shell::Settings& settings, std::string_view extension);

// The row that runs a URL of this extension (cut at its first blank): the first row whose names
// hold "." + the extension at their first occurrence of it, followed by the end, a blank or ',',
// that is enabled, and that runs under a CGI alias only unless it has kProgAnywhere.
std::optional<int> FindProgRow(const shell::Settings& settings, std::string_view extension,
                               bool underCgiAlias);

// The row a command is built from: the first enabled row whose names contain "." + the
// extension anywhere (".p" is found in ".pl,.cgi").
std::optional<ProgRow> FindAssociationFor(const shell::Settings& settings,
                                          std::string_view extension);

// The request handler's question: whether a program association runs this URL here. Sets the
// connection's ProgIndex to the row.
bool CheckProgExecutable(server::Request& r, std::string_view url, bool hasQuery);

}  // namespace dynamic
