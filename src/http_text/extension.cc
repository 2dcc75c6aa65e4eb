// Extension rules for URLs and file paths. Paths use '/' like URLs, so both share the rules that
// look for an extension followed by a separator, and differ only in how the last one is read.

#include "http_text/extension.h"

#include "text/ascii.h"

namespace http_text {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The rules that recognise a program by an extension followed by '/' (the path info follows it).
bool ProgramExtension(std::string_view text, const AssociatedExtensionFinder& find,
                      std::string& ext) {
  if (Contains(text, ".exe/") || Contains(text, ".EXE/")) {
    ext = "exe";
  } else if (Contains(text, ".bat/") || Contains(text, ".BAT/")) {
    ext = "bat";
  } else if (Contains(text, ".pl/") || Contains(text, ".PL/")) {
    ext = "pl";
  } else if (std::string token = find ? find(text) : std::string(); !token.empty()) {
    std::string_view t = token;
    if (t.front() == '.') t.remove_prefix(1);
    if (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
    ext = t;
  } else if (Contains(text, ".cgi/") || Contains(text, ".CGI/")) {
    ext = "cgi";
  } else {
    return false;
  }
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string GetUrlExtension(std::string_view url, const AssociatedExtensionFinder& find) {
  std::string ext;
  if (ProgramExtension(url, find, ext)) return ext;
  const std::size_t dot = url.rfind('.');
  if (dot == std::string_view::npos) return {};
  for (std::size_t i = dot + 1; i < url.size() && url[i] != '"' && url[i] != '/'; ++i) {
    ext += ascii::Lower(url[i]);
  }
  return ext.size() >= 64 ? std::string() : ext;
}

std::string GetFileExtension(std::string& path, const AssociatedExtensionFinder& find) {
  std::string ext;
  if (ProgramExtension(path, find, ext)) return ext;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  // The path keeps the '_' too: the caller goes on with the name whose extension was found.
  for (std::size_t i = dot + 1; i < path.size() && path[i] != '/'; ++i) {
    if (IsSpace(path[i])) path[i] = '_';
    ext += ascii::Lower(path[i]);
  }
  return ext.size() >= 9 ? std::string() : ext;
}

}  // namespace http_text
