// The realm rows' sort key and the fixed word-sort comparison.
#include "options/access/realm_sort.h"

#include <algorithm>

namespace options_access {
namespace {

constexpr std::size_t kPathWidth = 512;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first level's weight of a byte; skipped bytes never get here.
int Weight(unsigned char c) {
  if (IsLetter(c)) return 0x300 + ((c | 0x20) - 'a');
  if (c >= '0' && c <= '9') return 0x200 + (c - '0');
  if (c >= 0x80) return 0x400 + c;
  return 0x100 + c;  // blanks, punctuation and control bytes
}

bool Skipped(unsigned char c) { return c == '-' || c == '\''; }

// The three levels of a text: letters and the rest by weight, then case (lower first), then the
// bytes themselves. Compared level by level, each lexicographically.
struct Levels {
  std::vector<int> weights;
  std::vector<int> cases;
};

Levels LevelsOf(const std::string& text) {
  Levels levels;
  for (unsigned char c : text) {
    if (Skipped(c)) continue;
    levels.weights.push_back(Weight(c));
    levels.cases.push_back(c >= 'A' && c <= 'Z' ? 1 : 0);
  }
  return levels;
}

}  // namespace

bool LocaleTextLess(const std::string& a, const std::string& b) {
  const Levels la = LevelsOf(a), lb = LevelsOf(b);
  if (la.weights != lb.weights) return la.weights < lb.weights;
  if (la.cases != lb.cases) return la.cases < lb.cases;
  return a < b;
}

std::string RealmSortKey(const std::string& row) {
  std::string path;
  if (const std::size_t colon = row.find(':'); colon != std::string::npos) {
    std::size_t start = row.find_first_not_of(' ', colon + 1);
    if (start == std::string::npos) start = row.size();
    path = row.substr(start, row.find(':', start) - start);
  }
  // A longer path is kept whole: its rows still sort by it before their text.
  if (path.size() < kPathWidth) path.append(kPathWidth - path.size(), ' ');
  return path + row;
}

std::vector<std::string> SortRealmRows(std::vector<std::string> rows, bool descending) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(rows.size());
  for (std::string& row : rows) keyed.emplace_back(RealmSortKey(row), std::move(row));
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& x, const auto& y) {
    return descending ? LocaleTextLess(y.first, x.first) : LocaleTextLess(x.first, y.first);
  });
  rows.clear();
  for (auto& entry : keyed) rows.push_back(std::move(entry.second));
  return rows;
}

}  // namespace options_access
