// Fixtures of the URL tests: the Japanese-system answer fixed for one scope, and settings with a
// document root, a user folder, CGI aliases, aliases and one virtual host, built row by row.
#pragma once

#include <string>

#include "shell/settings.h"

namespace servertest {

class ScopedJapaneseSystem {
 public:
  explicit ScopedJapaneseSystem(bool japanese);
  ~ScopedJapaneseSystem();
  ScopedJapaneseSystem(const ScopedJapaneseSystem&) = delete;
  ScopedJapaneseSystem& operator=(const ScopedJapaneseSystem&) = delete;
};

// Main host: CGI alias names are bare with a flag; alias names carry the state character.
void AddCgiAlias(shell::Settings& s, const std::string& name, const std::string& folder,
                 bool enabled);
void AddAlias(shell::Settings& s, const std::string& markedName, const std::string& folder);
// A virtual host record; its lists' names carry the state character (SetCgiAliases/SetAliases).
shell::VHost& AddVirtualHost(shell::Settings& s, const std::string& name,
                             const std::string& docRoot);

// The main host of the mapping tests:
//   document root /srv/www, user folder /~ann -> /srv/www/ann/public_html (on),
//   CGI aliases /cgi-bin -> /srv/cgi (on), /off-cgi -> /srv/off (off),
//   aliases /docs -> /srv/manual, #/hidden -> /srv/hidden (off), /empty -> "" (no folder);
// and virtual host 0 "v.example": root /srv/v/, user folder /~bob -> /bob/pub/ (on),
//   CGI aliases " /scripts" -> /srv/v-cgi/, "#/cgi-bin" -> /srv/v-off, alias " /docs" ->
//   /srv/v-manual.
void FillMappingSettings(shell::Settings& s);

}  // namespace servertest
