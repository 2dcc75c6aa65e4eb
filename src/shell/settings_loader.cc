// LoadSettings: the load groups in their order, the stored version and what older trees need,
// and the reading of the table's rows. The lists are read by settings_lists.cc.
#include "shell/settings_loader.h"

#include <cmath>
#include <type_traits>

#include "platform/win32/time_zone.h"
#include "shell/log_rotation.h"
#include "shell/settings_loader_internal.h"
#include "text/ascii.h"

namespace shell {
namespace loader {
namespace {

template <typename T>
void AssignNumber(Settings& s, const ValueDef& def, T number) {
  std::visit(
      [&](auto member) {
        using M = decltype(member);
        if constexpr (std::is_same_v<M, std::string Settings::*>) {
          // A text row never reads a number.
        } else if constexpr (std::is_same_v<M, std::atomic<double> Settings::*>) {
          (s.*member).store(static_cast<double>(number) * def.scale);
        } else if constexpr (std::is_same_v<M, Switch Settings::*>) {
          (s.*member).store(static_cast<BYTE>(number));
        } else if constexpr (std::is_same_v<M, std::atomic<DWORD> Settings::*>) {
          (s.*member).store(static_cast<DWORD>(number));
        } else {
          using F = std::remove_reference_t<decltype(s.*member)>;
          s.*member = static_cast<F>(number);
        }
      },
      def.field);
}

}  // namespace

Loader::Loader(Settings& settings, const LoaderEnvironment& environment)
    : s(settings), env(environment), reader(settings.KeyAccess, settings.DocumentRoot) {
  root = ProfileKey(env.ProfileName);
  st.JapaneseSystem = env.JapaneseSystem;
  st.IsNT3 = env.IsNT3;
  st.CurrentDirectory = env.CurrentDirectory;
  st.LoginName = env.LoginName.value_or("");
  st.Desktop = env.Desktop;
  st.PerlProgram = env.PerlProgram;
  s.ReadingNotes.clear();
  reader.NoteReadingsIn(&s.ReadingNotes);
}

std::string Loader::Key(const std::string& relative) const {
  return relative.empty() ? root : root + "\\" + relative;
}

DefaultValue Loader::DefaultOf(const ValueDef& def) const {
  if (def.def.computed != nullptr) return def.def.computed(s, st);
  return {def.def.number, def.def.text != nullptr ? def.def.text : ""};
}

bool Loader::ReadRow(const ValueDef& def) {
  std::string key = Key(def.key);
  DefaultValue dv = DefaultOf(def);
  bool result = false;
  switch (def.kind) {
    case ValueKind::SwitchOwn: {
      BYTE flag = 0;
      reader.ReadSwitch(key, flag, static_cast<BYTE>(dv.number));
      AssignNumber(s, def, flag);
      break;
    }
    case ValueKind::Switch: {
      BYTE flag = 0;
      result = reader.ReadSwitchValue(key + "\\" + def.name, flag, static_cast<BYTE>(dv.number));
      AssignNumber(s, def, flag);
      break;
    }
    case ValueKind::Dword:
    case ValueKind::BinaryDword: {
      DWORD number = 0;
      result = reader.ReadDword(key, def.name, number, static_cast<DWORD>(dv.number),
                                def.kind == ValueKind::BinaryDword ? REG_BINARY : REG_DWORD);
      AssignNumber(s, def, number);
      break;
    }
    case ValueKind::Number: {
      int number = 0;
      result = reader.ReadNumberText(key, def.name, number, static_cast<int>(dv.number));
      AssignNumber(s, def, number);
      break;
    }
    case ValueKind::Text:
    case ValueKind::TextNonEmpty:
    case ValueKind::Path: {
      std::string& text = s.*std::get<std::string Settings::*>(def.field);
      if (def.kind == ValueKind::Path) {
        result = reader.ReadPath(key, def.name, text, def.capacity, dv.text);
      } else if (def.forcedWhenEncodingReset && st.ResetDefaultEncoding) {
        result = reader.ReadTextForced(key, def.name, text, def.capacity, dv.text);
      } else if (def.kind == ValueKind::TextNonEmpty) {
        result = reader.ReadTextNonEmpty(key, def.name, text, def.capacity, dv.text);
      } else {
        result = reader.ReadText(key, def.name, text, def.capacity, dv.text);
      }
      break;
    }
  }
  return result;
}

bool Loader::ReadField(const FieldRef& field) {
  for (const ValueDef& def : ValueDefs()) {
    if (def.group == LoadGroup::Placed && def.field == field) return ReadRow(def);
  }
  return false;
}

void Loader::ReadGroup(LoadGroup group) {
  for (const ValueDef& def : ValueDefs()) {
    if (def.group == group) ReadRow(def);
  }
}

LoadResult Loader::Run() {
  s.ProfileName = env.ProfileName;

  // Run-time state a previous application object may have left.
  s.StatusLineCount = 0;
  s.DialUpState = 0;
  s.TimerGuard = 0;
  s.CacheCountRunning = 0;

  // The stored version, and what a tree written by an older release needs.
  {
    RegKey key;
    st.RootExisted = key.Open(root, s.KeyAccess) == ERROR_SUCCESS;
    DWORD stored = 0;
    bool hasVersion = st.RootExisted && key.QueryDword("Version", stored) == ERROR_SUCCESS;
    if (!st.RootExisted) {
      st.MoveScriptAliasToCgiAliases = st.ResetCacheSize = st.ResetDefaultEncoding = true;
      key.Create(root, s.KeyAccess);
    } else if (hasVersion && stored != kSettingsVersion) {
      st.MoveScriptAliasToCgiAliases = stored <= 107;
      st.ResetCacheSize = stored <= 108;
      st.ResetDefaultEncoding = stored <= 133;
    }
    st.StoredVersionAtMost125 = hasVersion && stored <= 125;
    if (!hasVersion || stored != kSettingsVersion) key.SetDword("Version", kSettingsVersion);
    s.SettingsVersion = kSettingsVersion;
  }

  // Server basics and the version texts.
  ReadGroup(LoadGroup::ServerBasics);
  s.HttpVersionText = VersionText(s.HttpVersionHttp);
  s.HttpVersionShort = VersionShort(s.HttpVersionHttp);
  s.ProxyVersionText = VersionText(s.HttpVersionProxy);
  s.ProxyVersionShort = VersionShort(s.HttpVersionProxy);

  // Ports; whether ServerPort's key had to be created decides the proxy port's default.
  st.ServerPortCreated = ReadField(&Settings::ServerPort);
  ReadGroup(LoadGroup::Ports);
  ParseConnectPorts(s, s.ConnectPortSsl);

  // DocumentRoot; an existing key makes it the current folder.
  st.DocumentRootExisted = ReadField(&Settings::DocumentRoot);
  if (st.DocumentRootExisted && env.SetCurrentDirectory) env.SetCurrentDirectory(s.DocumentRoot);
  s.DocumentRootEdit = s.DocumentRootCopy = s.DocumentRoot;

  // Virtual hosts and the host name.
  ReadGroup(LoadGroup::VirtualHostSwitches);
  result.HostName = env.ComputerName.value_or("localhost");
  LoadVirtualHosts();

  // Index texts, then each host's index names.
  ReadGroup(LoadGroup::IndexTexts);
  LoadHostIndexes();

  // User directories, then each host's.
  ReadGroup(LoadGroup::UserDirectories);
  LoadHostUserDirs();

  // CGI aliases (with the old script alias), aliases, Sh and Prog.
  LoadCgiAliases();
  LoadAliases();
  LoadOldPrograms();

  // User authorization.
  ReadGroup(LoadGroup::Authorization);
  LoadAuthorizationRows();

  // Error documents.
  ReadGroup(LoadGroup::ErrorDocuments);

  // Log paths: "Common" first, whose key decides the proxy log's default.
  st.LogPathExisted = ReadField(&Settings::LogPathCommon);
  ReadGroup(LoadGroup::LogPaths);

  // Proxy, gateways, log viewer.
  ReadGroup(LoadGroup::ProxyHeadersAndServers);
  LoadGateways();
  ReadGroup(LoadGroup::LogViewer);

  // MIME.
  ReadGroup(LoadGroup::MimeListCounts);
  LoadMimeTypes();

  // Perl. The configured PerlIS is the ActiveWare one when both are equal ignoring case;
  // no such library exists here, so that is when PerlIS is empty.
  ReadGroup(LoadGroup::Perl);
  s.PerlISActiveWare = ascii::EqualsIgnoringCase(s.PerlIS, "");

  // Service desktop, cache (a tree up to version 108 gets CacheSize 0).
  ReadGroup(LoadGroup::ServiceDesktop);
  ReadGroup(LoadGroup::Cache);
  if (st.ResetCacheSize) {
    s.CacheSize = 0;
    RegKey key;
    if (key.Open(Key("Cache"), s.KeyAccess) == ERROR_SUCCESS) key.SetDword("CacheSize", 0);
  }

  // ISAPI; trees of version 125 and before stored Timeout 0 for "use the default".
  ReadGroup(LoadGroup::Isapi);
  if (st.StoredVersionAtMost125 && s.ISAPITimeout == 0) {
    s.ISAPITimeout = 20;
    RegKey key;
    if (key.Open(Key("ISAPI"), s.KeyAccess) == ERROR_SUCCESS) key.SetText("Timeout", "20");
  }

  // CGI, program associations, content negotiation.
  ReadGroup(LoadGroup::Cgi);
  LoadPrograms();
  ReadGroup(LoadGroup::ContentNegotiation);
  LoadNegotiation();

  // Logs, SSI, tray icon, language, service, proxy passes.
  ReadGroup(LoadGroup::LogSwitches);
  ReadGroup(LoadGroup::ServerSideIncludes);
  LoadNotifyIcon();
  ReadGroup(LoadGroup::TrayIcon);
  ReadGroup(LoadGroup::Language);
  ReadGroup(LoadGroup::Service);
  ReadGroup(LoadGroup::ProxyPasses);

  // Access control, simultaneous downloads, the proxy rule, dial-up, switches.
  ReadGroup(LoadGroup::AccessControl);
  LoadIpRules();
  ReadGroup(LoadGroup::SimultaneousDownloads);
  ReadGroup(LoadGroup::ProxyAccessRule);
  if (s.ProxyACLDeny == "/") {
    s.ProxyACLDeny.clear();
    RegKey key;
    if (key.Open(Key("ProxyACL\\2\\IP"), s.KeyAccess) == ERROR_SUCCESS) key.SetText(nullptr, "");
  }
  ReadGroup(LoadGroup::DialUp);
  ReadGroup(LoadGroup::FeatureSwitches);

  // SOCKS.
  LoadSocks();

  // Log rotation at start. The proxy's access rule applies whatever is stored.
  auto present = [this] {
    SYSTEMTIME t{};
    if (env.Now) {
      t = env.Now();
    } else {
      GetLocalTime(&t);
    }
    return t;
  };
  SYSTEMTIME now = present();
  s.LogDate = now;
  s.LogDate.wYear = 0;
  const char* mode = RotationModeAtStart(s.LogClear);
  if (mode != nullptr) {
    if (env.RotateLog) {
      RotateLogs(s, mode, now, env.RotateLog);
    } else {
      RotateLogs(s, mode, now, [](const std::string& path, const char* m, const SYSTEMTIME& t) {
        return RotateLog(path, m, t);
      });
    }
  }
  s.LogDate = present();
  s.ProxyACL = 1;
  return result;
}

}  // namespace loader

LoadResult LoadSettings(Settings& settings, const LoaderEnvironment& env) {
  loader::Loader loader(settings, env);
  return loader.Run();
}

}  // namespace shell
