// The fixtures of url_fixture.h.
#include "url_fixture.h"

#include <memory>
#include <optional>

#include "platform/win32/os_info.h"

namespace servertest {

// The override is process-wide, so it also reaches code that never sees this object.
ScopedJapaneseSystem::ScopedJapaneseSystem(bool japanese) {
  win32::SetJapaneseSystemForTest(japanese);
}

// Clears the override instead of putting back an earlier one, so scopes must not nest: when the
// inner one ends, the outer one loses its answer too.
ScopedJapaneseSystem::~ScopedJapaneseSystem() { win32::SetJapaneseSystemForTest(std::nullopt); }

void AddCgiAlias(shell::Settings& s, const std::string& name, const std::string& folder,
                 bool enabled) {
  // The three lists are parallel: one index must name the same alias in each, so every call
  // appends to all of them and then takes the count from the new size.
  s.CGIAliasNames.push_back(name);
  s.CGIAliasDirs.push_back(folder);
  s.CGIAliasEnabled.push_back(enabled ? 1 : 0);
  s.CGIAliasCount = static_cast<DWORD>(s.CGIAliasNames.size());
}

void AddAlias(shell::Settings& s, const std::string& markedName, const std::string& folder) {
  s.AliasNames.push_back(markedName);
  s.AliasDirs.push_back(folder);
  // The flag follows the name's first character: " /docs" gives 1, "#/hidden" gives 0, and an
  // empty name gives 0 without being indexed.
  s.AliasEnabled.push_back(!markedName.empty() && markedName[0] == ' ' ? 1 : 0);
  s.AliasCount = static_cast<DWORD>(s.AliasNames.size());
}

shell::VHost& AddVirtualHost(shell::Settings& s, const std::string& name,
                             const std::string& docRoot) {
  s.VirtualHosts.push_back(std::make_unique<shell::VHost>(name, "*.*.*.*", 80, docRoot, 1));
  s.VirtualHostCount = static_cast<DWORD>(s.VirtualHosts.size());
  // The reference is to the record the list's pointer holds, so it survives later growth of the
  // list.
  return *s.VirtualHosts.back();
}

void FillMappingSettings(shell::Settings& s) {
  s.DocumentRoot = "/srv/www";
  s.SubHome = 1;
  s.UserName = "/~ann";
  s.PublicName = "ann/public_html";
  AddCgiAlias(s, "/cgi-bin", "/srv/cgi", true);
  AddCgiAlias(s, "/off-cgi", "/srv/off", false);
  AddAlias(s, " /docs", "/srv/manual");
  AddAlias(s, "#/hidden", "/srv/hidden");
  AddAlias(s, " /empty", "");

  shell::VHost& v = AddVirtualHost(s, "v.example", "/srv/v/");
  v.SubHome = 1;
  v.SetUserDir("/~bob", "/bob/pub/");
  v.SetCgiAliases({" /scripts", "#/cgi-bin"}, {"/srv/v-cgi/", "/srv/v-off"});
  v.SetAliases({" /docs"}, {"/srv/v-manual"});
}

}  // namespace servertest
