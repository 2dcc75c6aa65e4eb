// Lookups over the program association rows.
#include "dynamic/prog_associations.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "server/answer.h"
#include "server/cgi_lookup.h"
#include "server/client_connection.h"
#include "server/request.h"

namespace dynamic {
namespace {

// Finds the program association row for a file extension by scanning parallel lists in which one
// index makes one row. Scans run upward from row 0, so the earliest fitting row wins. The helpers
// take no lock and rely on the public lookups holding ListLock around them. The row count is the
// shortest list's length at most, which keeps an index valid in each list even when ProgsCount is
// larger. CheckProgExecutable leaves the found index in the connection.
std::size_t RowCount(const shell::Settings& s) {
  return std::min({static_cast<std::size_t>(s.ProgsCount), s.ProgsNames.size(),
                   s.ProgsPrograms.size(), s.ProgsAttrs.size()});
}

bool EndsEntry(std::string_view names, std::size_t at) {
  return at == names.size() || names[at] == ' ' || names[at] == ',';
}

// "." + the extension as an entry of the names, at any of its occurrences.
bool HoldsEntry(std::string_view names, std::string_view entry) {
  // With names ".pl,.p" and entry ".p", the hit at 0 is followed by 'l' and fails; the search
  // resumes at 1, and the hit at 4 ends the string.
  for (std::size_t at = names.find(entry); at != std::string_view::npos;
       at = names.find(entry, at + 1)) {
    if (EndsEntry(names, at + entry.size())) return true;
  }
  return false;
}

std::string Dotted(std::string_view extension) { return "." + std::string(extension); }

}  // namespace

std::optional<ProgRow> ProgRowAt(const shell::Settings& s, int index) {
  std::shared_lock lock(s.ListLock);
  // Checked under the same lock as the copy, since the rows may have been replaced after the index
  // was found.
  if (index < 0 || static_cast<std::size_t>(index) >= RowCount(s)) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(index);
  return ProgRow{index, s.ProgsNames[i], s.ProgsPrograms[i], s.ProgsAttrs[i]};
}

bool IsProgExtension(const shell::Settings& s, std::string_view extension) {
  // Takes no lock here: FindProgIndex does, and one thread must not lock a shared mutex twice.
  return FindProgIndex(s, extension).has_value();
}

std::optional<int> FindProgIndex(const shell::Settings& s, std::string_view extension) {
  std::shared_lock lock(s.ListLock);
  const std::string entry = Dotted(extension);
  for (std::size_t i = 0; i < RowCount(s); ++i) {
    if ((s.ProgsAttrs[i] & kProgEnabled) != 0 && HoldsEntry(s.ProgsNames[i], entry))
      return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> FindProgRow(const shell::Settings& s, std::string_view extension,
                               bool underCgiAlias) {
  const std::string entry = Dotted(extension.substr(0, extension.find(' ')));
  std::shared_lock lock(s.ListLock);
  for (std::size_t i = 0; i < RowCount(s); ++i) {
    const std::string& names = s.ProgsNames[i];
    const std::size_t at = names.find(entry);
    // Unlike HoldsEntry, this looks no further in the row: ".p" misses ".pl,.p".
    if (at == std::string::npos || !EndsEntry(names, at + entry.size())) continue;
    const DWORD attrs = s.ProgsAttrs[i];
    if ((attrs & kProgEnabled) == 0) continue;
    // A row barred outside the aliases doesn't end the search; a later one may still fit.
    if (underCgiAlias || (attrs & kProgAnywhere) != 0) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<ProgRow> FindAssociationFor(const shell::Settings& s, std::string_view extension) {
  const std::string entry = Dotted(extension);
  std::shared_lock lock(s.ListLock);
  for (std::size_t i = 0; i < RowCount(s); ++i) {
    if ((s.ProgsAttrs[i] & kProgEnabled) != 0 && s.ProgsNames[i].find(entry) != std::string::npos)
      return ProgRow{static_cast<int>(i), s.ProgsNames[i], s.ProgsPrograms[i], s.ProgsAttrs[i]};
  }
  return std::nullopt;
}

bool CheckProgExecutable(server::Request& r, std::string_view url, bool) {
  const std::string extension = server::UrlExtension(r, url);
  if (extension.empty()) return false;
  const bool underAlias =
      server::FindCgiAlias(url, r.settings, r.conn.request.VHostIndex).has_value();
  const std::optional<int> row = FindProgRow(r.settings, extension, underAlias);
  if (!row) return false;
  r.conn.dynamic.ProgIndex = *row;
  return true;
}

}  // namespace dynamic
