// The version texts, the CONNECT port list and the built-in MIME rows of the settings record.
#include "shell/settings.h"

#include <cstdio>

namespace shell {

const std::array<const char*, kMimeDefTypeRows> kMimeDefTypeExtensions = {
    "htm, html", "txt, text", "sht, shtml", "gif", "jpg, jpeg", "map", "class"};
const std::array<const char*, kMimeDefTypeRows> kMimeDefTypeDefaults = {
    "text/html", "text/plain", "text/html", "image/gif",
    "image/jpeg", "text/plain", "application/octet-stream"};

namespace {

// The text as a buffer of capacity bytes holds it.
std::string Formatted(const char* format, DWORD version, std::size_t capacity) {
  char text[48];
  std::snprintf(text, sizeof text, format, static_cast<int>(version / 100),
                static_cast<int>(version % 100));
  return std::string(text).substr(0, capacity - 1);
}

}  // namespace

std::string VersionText(DWORD version) { return Formatted("HTTP/%d.%d", version, 16); }

std::string VersionShort(DWORD version) { return Formatted("%d.%d", version, 8); }

void ParseConnectPorts(Settings& settings, const std::string& text) { settings.ConnectPortSsl = text; }

void FreeConnectPorts(Settings& settings) { settings.ConnectPortSsl.clear(); }

}  // namespace shell
