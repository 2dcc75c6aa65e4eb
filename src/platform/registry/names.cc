// Name comparison and key path splitting for the registry, aware of code page 932 trail bytes.
#include "platform/registry/names.h"

#include "platform/win32/text_cp932.h"

namespace registry {
namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    // A lead byte is never a letter, so equal folded bytes mean both sides have a lead byte here
    // and the trail bytes that follow must match exactly.
    if (cp932::IsLeadByte(ca)) {
      if (ca != cb) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (FoldAscii(ca) != FoldAscii(cb)) return false;
  }
  return true;
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (cp932::IsLeadByte(c)) {
      ++i;
    } else {
      folded[i] = static_cast<char>(FoldAscii(c));
    }
  }
  return folded;
}

std::optional<KeyPath> SplitKeyPath(std::string_view path) {
  KeyPath names;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (cp932::IsLeadByte(c) && i + 1 < path.size()) {
      current += path[i];
      current += path[++i];
      continue;
    }
    if (c == '\\') {
      if (current.empty()) return std::nullopt;
      names.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += path[i];
  }
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

std::optional<KeyPath> SplitKeyPath(const char* path) {
  return SplitKeyPath(path == nullptr ? std::string_view() : std::string_view(path));
}

bool InClassesTree(const KeyPath& path) {
  return path.size() >= 2 && NamesEqual(path[0], "SOFTWARE") && NamesEqual(path[1], "Classes");
}

}  // namespace registry
