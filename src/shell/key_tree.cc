// The table of scalar values, in the loader's order, and the lookup and writer over it.
#include "shell/key_tree.h"

#include <cmath>

#include "platform/win32/text_cp932.h"
#include "shell/registry_key.h"
#include "shell/value_reader.h"

namespace shell {
namespace {

using S = Settings;

// A Default holds a number, a text and a function, and these helpers fill one of the three and
// leave the others zero or null. Switch rows use the number: On is 1, Off is 0.
constexpr Default On{1, nullptr, nullptr};
constexpr Default Off{0, nullptr, nullptr};
constexpr Default N(long long number) { return {number, nullptr, nullptr}; }
constexpr Default T(const char* text) { return {0, text, nullptr}; }
// For a default that is known only while loading. The function gets the settings as filled so far
// and the loader's state, so it may read just those fields whose rows stand earlier in the table.
constexpr Default F(ComputedDefault computed) { return {0, nullptr, computed}; }

// NumberValue and TextValue wrap the result of a computed default. The half that the row's kind
// does not use stays empty or zero.
DefaultValue NumberValue(long long n) { return {n, {}}; }
DefaultValue TextValue(std::string text) { return {0, std::move(text)}; }

// The Japanese listing texts are stored in code page 932 on every system, the code of the
// Japanese pages that show them.
DefaultValue IndexTitleJapanese(const Settings&, const LoadState&) {
  // Converted on the first call and kept for later ones. The "%s" survives the conversion, as
  // ASCII characters have the same bytes in code page 932.
  static const std::string text = cp932::Utf8ToCp932("%s のインデックスリスト");
  return TextValue(text);
}
DefaultValue IndexParentJapanese(const Settings&, const LoadState&) {
  static const std::string text = cp932::Utf8ToCp932("親ディレクトリ");
  return TextValue(text);
}

// The anonymous-FTP password of the proxy's ftp:// requests: an e-mail address of 20 characters.
constexpr const char* kAnonymousFtpPassword = "proxyuser@example.jp";

// Adds the rows of one load group to the table.
void Add(std::vector<ValueDef>& table, LoadGroup group, std::initializer_list<ValueDef> rows) {
  // Each row is taken by value because the elements of an initializer_list are const: the copy can
  // be given its group and then moved into the table. The rows below therefore leave the group
  // out.
  for (ValueDef row : rows) {
    row.group = group;
    table.push_back(std::move(row));
  }
}

// Add appends, so the order of the calls and of the rows is the order of the table, and it
// matters: a computed default reads fields that earlier rows fill. ProxyPort must come before its
// "ssl" and "ftp" rows, UserName before PublicName, Log before ProxyLog. Moving a row above one it
// depends on would make its default use a field not yet loaded. The kind must also suit the
// field's type: StoreValue takes a string member for the text kinds and a number for the others.
std::vector<ValueDef> MakeTable() {
  using enum LoadGroup;
  using enum ValueKind;
  std::vector<ValueDef> table;
  // An empty key places MAX_THREAD directly in the profile's key. KeepAliveTimeout is a Number and
  // is stored as the text "15", while its Dword neighbours are stored as DWORDs, so changing a
  // row's kind changes the stored form.
  Add(table, ServerBasics, {
      {"", "MAX_THREAD", Dword, 0, N(50), &S::MAX_THREAD},
      {"HttpVersion", "Http", Dword, 0, N(101), &S::HttpVersionHttp},
      {"HttpVersion", "Proxy", Dword, 0, N(101), &S::HttpVersionProxy},
      {"Buffers", "OutBufSize", Dword, 0, N(32768), &S::OutBufSize},
      {"Buffers", "OutBufferSize", Dword, 0, N(8192), &S::OutBufferSize},
      {"Buffers", "OutRateBufSize", Dword, 0, N(1), &S::OutRateBufSize},
      {"Buffers", "MaxRateSize", Dword, 0, N(65536), &S::MaxRateSize},
      {"Buffers", "InBufSize", Dword, 0, N(65536), &S::InBufSize},
      {"Connection", "KeepAliveTimeout", Number, 0, N(15), &S::KeepAliveTimeout},
  });

  // ServerPort's own value is read first by the loader: whether its key had to be created
  // decides the proxy port's default.
  Add(table, Placed, {
      {"ServerPort", nullptr, Number, 0, N(80), &S::ServerPort},
  });
  // The defaults form a chain here. With "Proxy" loaded as 3128, ProxySsl and ProxyFtp both
  // default to 3128 as well. The ProxyPort key has a chain of its own that does not depend on
  // ServerPort.
  Add(table, Ports, {
      {"ServerPort", "Ssl", Number, 0, N(443), &S::ServerPortSsl},
      {"ServerPort", "Proxy", Number, 0,
       F([](const S& s, const LoadState& st) {
         // A newly created ServerPort key gives 8080. A key that was already there gives the
         // server's own port: with ServerPort at 8000 the proxy defaults to 8000 too.
         return NumberValue(st.ServerPortCreated ? 8080 : s.ServerPort);
       }),
       &S::ServerPortProxy},
      {"ServerPort", "ProxySsl", Number, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ServerPortProxy); }),
       &S::ProxySsl},
      {"ServerPort", "ProxyFtp", Number, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ServerPortProxy); }),
       &S::ProxyFtp},
      {"ProxyPort", nullptr, Number, 0, N(8080), &S::ProxyPort},
      {"ProxyPort", "ssl", Number, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ProxyPort); }), &S::ProxyPortSsl},
      {"ProxyPort", "ftp", Number, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ProxyPort); }), &S::ProxyPortFtp},
      {"ConnectPort", "SSL", Text, 1024, T("443, 563"), &S::ConnectPortSsl},
  });

  // DocumentRoot, by default the current folder; when its key existed, the loader makes it the
  // current folder.
  Add(table, Placed, {
      {"DocumentRoot", nullptr, Text, 256,
       F([](const S&, const LoadState& st) { return TextValue(st.CurrentDirectory); }),
       &S::DocumentRoot},
  });

  // The host records are the loader's.
  Add(table, VirtualHostSwitches, {
      {"VirtualHost", "UseVirtualHost", Switch, 0, Off, &S::UseVirtualHost},
      {"", "HotKey", Dword, 0, N(0x648), &S::HotKey},
      {"VirtualHost", "Count", Dword, 0, N(1), &S::VirtualHostCount},
  });

  // The Japanese defaults are computed because their text has to be converted at run time; the
  // English ones are plain ASCII literals.
  Add(table, IndexTexts, {
      {"Index", "IndexTitle_J", Text, 8192, F(IndexTitleJapanese), &S::IndexTitle_J},
      {"Index", "IndexTitle_E", Text, 8192, T("Index of %s"), &S::IndexTitle_E},
      {"Index", "IndexParent_J", Text, 8192, F(IndexParentJapanese), &S::IndexParent_J},
      {"Index", "IndexParent_E", Text, 8192, T("Parent Directory"), &S::IndexParent_E},
      {"Index", "BrowsableFilename", Text, 256, T(".www_browsable"), &S::BrowsableFilename},
      {"Index", "Default", Text, 256, T("index.html"), &S::IndexDefault},
  });

  // PublicName is derived from UserName, so the UserName row has to stay above it.
  Add(table, UserDirectories, {
      {"SubHome", nullptr, SwitchOwn, 0, On, &S::SubHome},
      {"UserName", nullptr, Text, 128,
       F([](const S&, const LoadState& st) { return TextValue("/~" + st.LoginName); }),
       &S::UserName},
      {"PublicName", nullptr, Text, 128,
       F([](const S& s, const LoadState&) {
         // Drops the first two characters, the "/~" of the default: "/~web" gives
         // "web/public_html". A UserName shorter than two characters is cut at its own length,
         // because substr throws for a start beyond the end; the result is then "/public_html".
         return TextValue(s.UserName.substr(s.UserName.size() < 2 ? s.UserName.size() : 2) +
                          "/public_html");
       }),
       &S::PublicName},
  });

  // A null name stands for the key's own unnamed value. The switch and the alias name thus share
  // one key, the switch as its own value and the name as the value "name".
  Add(table, OldScriptAlias, {
      {"Script\\Alias", nullptr, SwitchOwn, 0, On, &S::ScriptAlias},
      {"Script\\Alias", "name", Text, 256, T("/scripts"), &S::ScriptAliasName},
  });

  // The counts of the alias list and of the old program list (read after Sh).
  Add(table, Placed, {
      {"Alias", "Count", Dword, 0, N(0), &S::AliasCount},
      {"Prog", "Count", Dword, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.Sh.empty() ? 0 : 1); }),
       &S::ProgCount},
  });

  Add(table, Authorization, {
      {"ACL", "SetPass", Switch, 0, Off, &S::SetPass},
      {"ACL", "Password", Text, 64, T(""), &S::ACLPassword},
  });
  // The counts of the realm, user and group rows.
  Add(table, Placed, {
      {"ACL\\HTPasswd", "Count", Dword, 0, N(0), &S::HTPasswdCount},
      {"ACL\\Passwd", "Count", Dword, 0, N(0), &S::PasswdCount},
      {"ACL\\Group", "Count", Dword, 0, N(0), &S::GroupCount},
  });

  // "401File" holds the page's path and "401" the switch for it, and likewise for the other codes.
  // They are separate fields, so a path is kept while its switch is off.
  Add(table, ErrorDocuments, {
      {"Messages", "401File", Path, 256, T("messages/401.html"), &S::Messages401File},
      {"Messages", "403File", Path, 256, T("messages/403.html"), &S::Messages403File},
      {"Messages", "404File", Path, 256, T("messages/404.html"), &S::Messages404File},
      {"Messages", "500File", Path, 256, T("messages/500.html"), &S::Messages500File},
      {"Messages", "401", Switch, 0, Off, &S::Messages401},
      {"Messages", "403", Switch, 0, Off, &S::Messages403},
      {"Messages", "404", Switch, 0, Off, &S::Messages404},
      {"Messages", "500", Switch, 0, Off, &S::Messages500},
  });

  // "Common" is read first by the loader: whether the LogPath key existed decides the proxy
  // log's default.
  Add(table, Placed, {
      {"LogPath", "Common", Path, 256, T("marlid.log"), &S::LogPathCommon},
  });
  // LogFormat's default depends on whether the root key existed: 1 for an existing configuration,
  // 0 for a new one. A stored value of LogFormat is a DWORD, unlike the paths around it.
  Add(table, LogPaths, {
      {"LogPath", "Errors", Path, 256, T("errors.log"), &S::LogPathErrors},
      {"LogPath", "Gateway", Path, 256, T("gateway.log"), &S::LogPathGateway},
      {"LogPath", "Referer", Path, 256, T("referer.log"), &S::LogPathReferer},
      {"LogPath", "Ua", Path, 256, T("ua.log"), &S::LogPathUa},
      {"LogPath", "Process", Path, 256, T("process.log"), &S::LogPathProcess},
      {"LogPath", "ISAPI", Path, 256, T("isapi.log"), &S::LogPathISAPI},
      {"LogPath", "Trace", Path, 256, T("trace.log"), &S::LogPathTrace},
      {"LogPath", "RAS", Path, 256, T("ras.log"), &S::LogPathRAS},
      {"LogPath", "Socks", Path, 256, T("socks.log"), &S::LogPathSocks},
      {"LogPath", "LogFormat", Dword, 0,
       F([](const S&, const LoadState& st) { return NumberValue(st.RootExisted ? 1 : 0); }),
       &S::LogFormat},
      {"LogPath", "Proxy", Path, 256,
       F([](const S& s, const LoadState& st) {
         // If the LogPath key existed, the proxy log defaults to the same file as the common log,
         // for example "marlid.log" for both. Otherwise it gets a file of its own, "proxy.log".
         return TextValue(st.LogPathExisted ? s.LogPathCommon : std::string("proxy.log"));
       }),
       &S::LogPathProxy},
  });

  // ExtFtpProxy and ExtSslProxy take ExtProxy as their default and must follow it. While ExtProxy
  // is empty, their defaults are empty too.
  Add(table, ProxyHeadersAndServers, {
      {"Proxy\\Env", "UserAgent", Switch, 0, On, &S::UserAgent},
      {"Proxy\\Env", "Via", Switch, 0, On, &S::Via},
      {"Proxy\\Env", "XForwardedFor", Switch, 0, On, &S::XForwardedFor},
      {"Proxy\\Env", "Pseudonym", Text, 256, T(""), &S::Pseudonym},
      {"Proxy\\Ftp", "Username", Text, 256, T("anonymous"), &S::FtpUsername},
      {"Proxy\\Ftp", "Password", Text, 256, T(kAnonymousFtpPassword), &S::FtpPassword},
      {"Servers", "ProxyIP", Text, 256, T("127.0.0.1"), &S::ProxyIP},
      {"Servers", "ExtProxy", Text, 256, T(""), &S::ExtProxy},
      {"Servers", "NoProxy", Text, 8192, T("127.0.0.1"), &S::NoProxy},
      {"Servers", "ExtFtpProxy", Text, 256,
       F([](const S& s, const LoadState&) { return TextValue(s.ExtProxy); }), &S::ExtFtpProxy},
      {"Servers", "ExtSslProxy", Text, 256,
       F([](const S& s, const LoadState&) { return TextValue(s.ExtProxy); }), &S::ExtSslProxy},
      {"Servers", "SMTP", Text, 8192, T(""), &S::ServersSMTP},
      {"Servers", "POP3", Text, 8192, T(""), &S::ServersPOP3},
      {"Servers", "FTP", Text, 8192, T(""), &S::ServersFTP},
      {"Servers", "TELNET", Text, 8192, T(""), &S::ServersTELNET},
  });

  // The key's own value names the program that httpApp::RunLogViewer passes to StartLogViewer.
  Add(table, LogViewer, {
      {"LogViewer", nullptr, Text, 256, T("xdg-open"), &S::LogViewer},
  });

  // MimeType and MimeTypes are two different keys, each with its own count and field. MimeTypes
  // also carries a switch as its own value, whose row is in the LogSwitches group.
  Add(table, MimeListCounts, {
      {"MimeType", "Count", Dword, 0, N(0), &S::MimeTypeCount},
      {"MimeTypes", "Count", Dword, 0, N(0), &S::MimeTypesCount},
  });

  // No Perl ISAPI library is ever installed here, so the defaults of PerlIS and PerlLibPath stay
  // empty (which makes the non-empty rule that of a plain text).
  Add(table, Perl, {
      {"Perl", nullptr, Text, 256,
       F([](const S&, const LoadState& st) { return TextValue(st.PerlProgram); }), &S::Perl},
      {"ISAPI", "PerlIS", TextNonEmpty, 256, T(""), &S::PerlIS},
      {"ISAPI", "PerlLibPath", TextNonEmpty, 256, T(""), &S::PerlLibPath},
  });

  Add(table, ServiceDesktop, {
      {"SVC", "Desktop", Text, 128,
       F([](const S&, const LoadState& st) { return TextValue(st.Desktop); }), &S::Desktop},
  });

  // CacheRoot and CacheLogFile are derived from DocumentRoot, which must be loaded by now.
  // CacheLastModifiedFactor is a double in the settings but a whole number in storage: with the
  // scale of 0.01 the default 20 stands for 0.2. The false before the scale is there just to reach
  // that last position in the row.
  Add(table, Cache, {
      {"Cache", "CacheRoot", Text, 256,
       F([](const S& s, const LoadState&) { return TextValue(s.DocumentRoot); }), &S::CacheRoot},
      {"Cache", "CacheSize", Dword, 0, N(0), &S::CacheSize},
      {"Cache", "CacheGarbageCollectionTimer", Dword, 0, N(5), &S::CacheGarbageCollectionTimer},
      {"Cache", "CacheLastModifiedFactor", Dword, 0, N(20), &S::CacheLastModifiedFactor, false,
       0.01},
      {"Cache", "CacheDefaultExpiry", Dword, 0, N(0), &S::CacheDefaultExpiry},
      {"Cache", "CacheMethod", Dword, 0, N(0), &S::CacheMethod},
      {"Cache", "CacheMinSize", BinaryDword, 0, N(204800), &S::CacheMinSize},
      {"Cache", "CacheMaxSize", BinaryDword, 0, N(4194304), &S::CacheMaxSize},
      {"Cache", "CacheLogFile", Text, 256,
       F([](const S& s, const LoadState&) {
         // Based on DocumentRoot and not on CacheRoot: moving the cache elsewhere leaves the
         // default place of its log unchanged.
         return TextValue(JoinPath(s.DocumentRoot, "cache.log"));
       }),
       &S::CacheLogFile},
  });

  Add(table, Isapi, {
      {"ISAPI", "Timeout", Number, 0, N(20), &S::ISAPITimeout},
      {"ISAPI\\UseISAPI", nullptr, SwitchOwn, 0, On, &S::UseISAPI},
      {"ISAPI\\UsePerlIS", nullptr, SwitchOwn, 0, Off, &S::UsePerlIS},
  });

  // The own values of the subkeys are separate from the named values in the CGI key itself. CgiOn
  // must stay above MimeDefType, whose default reads it.
  Add(table, Cgi, {
      {"CGI\\SingleCGI", nullptr, SwitchOwn, 0, Off, &S::SingleCGI},
      {"CGI\\WaitCGIFin", nullptr, SwitchOwn, 0, Off, &S::WaitCGIFin},
      {"CGI\\WaitSSIFin", nullptr, SwitchOwn, 0, Off, &S::WaitSSIFin},
      {"CGI", "NotExecExe", Switch, 0, On, &S::NotExecExe},
      {"CGI", "CgiOn", Switch, 0, On, &S::CgiOn},
      {"CGI", "NPHConnectionClose", Switch, 0, On, &S::NPHConnectionClose},
      {"MimeDefType", "Default", Text, 64,
       F([](const S& s, const LoadState&) {
         // With CgiOn set the default type is "application/octet-stream"; with it off,
         // "text/html".
         return TextValue(s.CgiOn ? "application/octet-stream" : "text/html");
       }),
       &S::MimeDefTypeDefault},
      {"CGI\\ParseShebang", nullptr, SwitchOwn, 0, Off, &S::ParseShebang},
      {"CGI\\CheckCgiExe", nullptr, SwitchOwn, 0, Off, &S::CheckCgiExe},
  });

  // The program associations' count: whether its key had to be created decides the seeding.
  Add(table, Placed, {
      {"Progs", "Count", Dword, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ProgCount + 4LL); }),
       &S::ProgsCount},
  });

  // This Count belongs to the ContentNegotiation key itself and fills NegotiationPathCount; the
  // Lang, Type and Encoding subkeys below have counts of their own.
  Add(table, ContentNegotiation, {
      {"ContentNegotiation", "Use", Switch, 0, Off, &S::NegotiationUse},
      {"ContentNegotiation", "GZipEncoding", Switch, 0, Off, &S::GZipEncoding},
      {"ContentNegotiation", "DefaultLanguage", Text, 1024, T("ja"), &S::DefaultLanguage},
      {"ContentNegotiation", "DefaultType", Text, 1024, T("text/html"), &S::DefaultType},
      {"ContentNegotiation", "DefaultEncoding", Text, 1024, T("(identity)"),
       &S::DefaultEncoding, true},
      {"ContentNegotiation", "Count", Dword, 0, N(1), &S::NegotiationPathCount},
  });
  // The counts of the language, type and encoding lists.
  Add(table, Placed, {
      {"ContentNegotiation\\Lang", "Count", Dword, 0, N(2), &S::LangCount},
      {"ContentNegotiation\\Type", "Count", Dword, 0, N(4), &S::TypeCount},
      {"ContentNegotiation\\Encoding", "Count", Dword, 0, N(2), &S::EncodingCount},
  });

  // ErrorLog is read twice: its own key, then Log "Error" with the first as its default.
  Add(table, LogSwitches, {
      {"Log", nullptr, SwitchOwn, 0, On, &S::Log},
      {"Log", "NotLog4xx", Switch, 0, Off, &S::NotLog4xx},
      {"ProxyLog", nullptr, SwitchOwn, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.Log.load()); }), &S::ProxyLog},
      {"ErrorLog", nullptr, SwitchOwn, 0, On, &S::ErrorLog},
      {"Log", "Error", Switch, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ErrorLog.load()); }),
       &S::ErrorLog},
      {"Log", "Referer", Switch, 0, Off, &S::LogReferer},
      {"Log", "Ua", Switch, 0, Off, &S::LogUa},
      {"Log", "Process", Switch, 0, Off, &S::LogProcess},
      {"Log", "ISAPI", Switch, 0, Off, &S::LogISAPI},
      {"Log", "Trace", Switch, 0, Off, &S::LogTrace},
      {"Log", "TraceHeaderOnly", Switch, 0, Off, &S::TraceHeaderOnly},
      {"MimeTypes", nullptr, SwitchOwn, 0, On, &S::MimeTypes},
      {"Log", "LogClear", Dword, 0, N(111), &S::LogClear},
      {"Proxy\\GatewayLog", nullptr, SwitchOwn, 0, On, &S::GatewayLog},
      {"RemoteHost", nullptr, SwitchOwn, 0, Off, &S::RemoteHost},
      {"NoRemoteHost", nullptr, SwitchOwn, 0, On, &S::NoRemoteHost},
  });

  Add(table, ServerSideIncludes, {
      {"SSI", nullptr, SwitchOwn, 0, On, &S::SSI},
      {"SSI\\RootIndex", nullptr, SwitchOwn, 0, On, &S::SSIRootIndex},
      {"SSI\\Shtml", nullptr, SwitchOwn, 0, On, &S::SSIShtml},
      {"SSI\\Html", nullptr, SwitchOwn, 0, Off, &S::SSIHtml},
  });

  // The tray icon's own value is the loader's.
  Add(table, TrayIcon, {
      {"NotifyIcon", "Show", Switch, 0, On, &S::NotifyIconShow},
      {"NotifyIcon\\Window", nullptr, SwitchOwn, 0, Off, &S::NotifyIconWindow},
      {"NotifyIcon\\Indicator", nullptr, SwitchOwn, 0, On, &S::NotifyIconIndicator},
  });

  // A Japanese system gives English the default 0, any other system 1. InitMainWindow picks the
  // menu bar by this field, so it also decides between resources 101 and 100.
  Add(table, Language, {
      {"Language\\English", nullptr, SwitchOwn, 0,
       F([](const S&, const LoadState& st) { return NumberValue(st.JapaneseSystem ? 0 : 1); }),
       &S::English},
  });

  // Rows are grouped by when they load and not by key: the SVC key's Desktop value is in the
  // ServiceDesktop group further up.
  Add(table, Service, {
      {"SVC\\Service", nullptr, SwitchOwn, 0, Off, &S::SVCService},
      {"SVC", "Username", Text, 256, T("SYSTEM"), &S::SVCUsername},
      {"SVC", "CgiAccount", Switch, 0, Off, &S::CgiAccount},
  });

  Add(table, ProxyPasses, {
      {"Proxy\\PassHttp", nullptr, SwitchOwn, 0, On, &S::PassHttp},
      {"Proxy\\PassSecurity", nullptr, SwitchOwn, 0, Off, &S::PassSecurity},
      {"Proxy\\PassFtp", nullptr, SwitchOwn, 0, Off, &S::PassFtp},
      {"Proxy\\PassSmtp", nullptr, SwitchOwn, 0, Off, &S::PassSmtp},
      {"Proxy\\PassPop3", nullptr, SwitchOwn, 0, Off, &S::PassPop3},
      {"Proxy\\PassGwFtp", nullptr, SwitchOwn, 0, Off, &S::PassGwFtp},
      {"Proxy\\PassTelnet", nullptr, SwitchOwn, 0, Off, &S::PassTelnet},
      {"Proxy\\ExternalProxy", nullptr, SwitchOwn, 0, Off, &S::ExternalProxy},
  });

  // The IP rules and their count are the loader's.
  Add(table, AccessControl, {
      {"ACL", nullptr, SwitchOwn, 0, Off, &S::ACL},
      {"ACL", "IPACL", Switch, 0,
       F([](const S& s, const LoadState&) { return NumberValue(s.ACL.load()); }), &S::IPACL},
  });
  Add(table, Placed, {
      {"ACL", "Count", Dword, 0, N(1), &S::ACLCount},
  });

  // The extensions are one text with ", " between the entries, not a counted list with a key for
  // each.
  Add(table, SimultaneousDownloads, {
      {"ACL\\Simultaneous", "Control", Switch, 0, Off, &S::SimultaneousControl},
      {"ACL\\Simultaneous", "File", Switch, 0, On, &S::SimultaneousFile},
      {"ACL\\Simultaneous", "Max", Dword, 0, N(3), &S::SimultaneousMax},
      {"ACL\\Simultaneous", "Extension", Text, 8192, T("zip, lzh, pdf"),
       &S::SimultaneousExtension},
      {"ACL\\Simultaneous", "MinSize", Dword, 0, N(0), &S::SimultaneousMinSize},
  });

  // One rule is spread over two numbered subkeys: "1" holds the path and the allowed addresses,
  // "2" the denied ones. There is no path row under "2".
  Add(table, ProxyAccessRule, {
      {"ProxyACL", nullptr, SwitchOwn, 0, On, &S::ProxyACL},
      {"ProxyACL\\1\\Path", nullptr, Text, 1024, T("/"), &S::ProxyACLPath},
      {"ProxyACL\\1\\IP", nullptr, Text, 1024, T("127.0.0.1, 192.168.*.*"), &S::ProxyACLAllow},
      {"ProxyACL\\2\\IP", nullptr, Text, 1024, T(""), &S::ProxyACLDeny},
  });

  // The "Log" switch here is separate from the "RAS" value of the LogPath key, which holds the
  // file name.
  Add(table, DialUp, {
      {"RAS", "UseRas", Switch, 0, Off, &S::UseRas},
      {"RAS", "Redial", Switch, 0, On, &S::Redial},
      {"RAS", "Log", Switch, 0, Off, &S::RasLog},
      {"RAS", "RasName", Text, 257, T(""), &S::RasName},
      {"RAS", "RedialInterval", Dword, 0, N(30), &S::RedialInterval},
      {"RAS", "RedialCount", Dword, 0, N(10), &S::RedialCount},
  });

  // Index, messages, start-up, cache, server, DAV, ExtAlias and Cgi switches.
  Add(table, FeatureSwitches, {
      {"Index", "Index", Switch, 0, On, &S::Index},
      {"Index", "Browsable", Switch, 0, On, &S::Browsable},
      {"Index", "ACLOnly", Switch, 0, Off, &S::ACLOnly},
      {"Index", "Sort", Switch, 0, On, &S::Sort},
      {"Index", "SortName", Switch, 0, On, &S::SortName},
      {"Index", "SortTime", Switch, 0, Off, &S::SortTime},
      {"Index", "Reverse", Switch, 0, Off, &S::Reverse},
      {"Messages", "ShowServer", Switch, 0, On, &S::ShowServer},
      {"Startup", "GetHostname", Switch, 0, Off, &S::GetHostname},
      {"Cache", "Cache", Switch, 0, Off, &S::Cache},
      {"Cache", "CacheOnly", Switch, 0, Off, &S::CacheOnly},
      {"Cache", "CacheExpiryCheck", Switch, 0, On, &S::CacheExpiryCheck},
      {"Cache", "CacheNoCache", Switch, 0, On, &S::CacheNoCache},
      {"Cache", "CacheSizeLimitOn", Switch, 0, Off, &S::CacheSizeLimitOn},
      {"Cache", "CacheLog", Switch, 0, On, &S::CacheLog},
      {"ServerPort", "HTTPServer", Switch, 0, On, &S::HTTPServer},
      {"ServerPort", "SslServer", Switch, 0, Off, &S::SslServer},
      {"ServerPort", "ProxyServer", Switch, 0, Off, &S::ProxyServer},
      {"DAV", "DAV", Switch, 0, Off, &S::DAV},
      {"ExtAlias", "HTM", Switch, 0, On, &S::ExtAliasHTM},
      {"Cgi", "ShowConfig", Switch, 0, Off, &S::ShowConfig},
      {"Cgi", "SetNoCache", Switch, 0, On, &S::SetNoCache},
      {"Cgi", "SetLastModified", Switch, 0, On, &S::SetLastModified},
      {"Cgi", "UseHelper", Switch, 0, Off, &S::UseHelper},
  });

  // The SOCKS count: whether its key had to be created decides the seeding.
  Add(table, Placed, {
      {"Socks", "Count", Dword, 0, N(1), &S::SocksCount},
  });
  // Port and Timeout are stored as decimal text, while Count in the same key is a DWORD.
  Add(table, Socks, {
      {"Socks", "Server", Switch, 0, Off, &S::SocksServer},
      {"Socks", "Port", Number, 0, N(1080), &S::SocksPort},
      {"Socks", "Timeout", Number, 0, N(300), &S::SocksTimeout},
      {"Socks", "V4", Switch, 0, On, &S::SocksV4},
      {"Socks", "V5", Switch, 0, On, &S::SocksV5},
      {"Socks", "Log", Switch, 0, On, &S::SocksLog},
  });
  return table;
}

// Reads a row's field as it would be stored, whatever its type. The result is a long long so that
// a DWORD up to 4294967295 does not turn negative.
long long FieldNumber(const Settings& s, const ValueDef& def) {
  return std::visit(
      [&](auto member) -> long long {
        using M = decltype(member);
        // Text has no number; StoreValue reads the string itself for the text kinds and ignores
        // this 0.
        if constexpr (std::is_same_v<M, std::string Settings::*>) {
          return 0;
        } else if constexpr (std::is_same_v<M, std::atomic<double> Settings::*>) {
          // Undoes the scale: 0.2 / 0.01 gives 20. Rounding is needed because the quotient can
          // fall just short of the whole number: 0.29 / 0.01 is slightly under 29, and cutting it
          // off would store 28.
          return std::llround((s.*member).load() / def.scale);
        } else if constexpr (std::is_same_v<M, Switch Settings::*> ||
                             std::is_same_v<M, std::atomic<DWORD> Settings::*>) {
          return (s.*member).load();
        } else {
          return s.*member;
        }
      },
      def.field);
}

}  // namespace

// The table is built on the first call and does not change afterwards, so pointers to its rows,
// such as those from FindValueDef, stay valid.
const std::vector<ValueDef>& ValueDefs() {
  static const std::vector<ValueDef> table = MakeTable();
  return table;
}

// Returns null for a field that has no row.
const ValueDef* FindValueDef(const FieldRef& field) {
  const ValueDef* found = nullptr;
  for (const ValueDef& def : ValueDefs()) {
    // The search does not stop at the first match, so the last row of a field wins. This matters
    // for ErrorLog, which has two: the result is the Log "Error" row, the one whose value
    // overrides the other when loading, and a store through it goes there.
    if (def.field == field) found = &def;
  }
  return found;
}

std::string ValueKeyPath(const std::string& profile, const ValueDef& def) {
  std::string path = ProfileKey(profile);
  // The key "Proxy\Env" is appended after a backslash. An empty key leaves the profile's own key,
  // without a trailing backslash.
  if (def.key[0] != '\0') path += std::string("\\") + def.key;
  return path;
}

// Writes the present value of one field to the place its row names and returns the result code of
// the open or the write. The row's default plays no part, so a value equal to its default is
// written as well.
LONG StoreValue(const Settings& settings, const ValueDef& def) {
  RegKey key;
  LONG rc = key.Open(ValueKeyPath(settings.ProfileName, def), settings.KeyAccess);
  // If the key does not open, nothing is written and the settings keep their value.
  if (rc != ERROR_SUCCESS) return rc;
  long long number = FieldNumber(settings, def);
  switch (def.kind) {
    case ValueKind::SwitchOwn:
    case ValueKind::Switch:
      // Both switch kinds have the same stored form, and any nonzero number becomes "On". They
      // differ in the name: SwitchOwn rows pass null, for the key's own value.
      return key.SetText(def.name, number ? "On" : "Off");
    case ValueKind::Dword:
      return key.SetDword(def.name, static_cast<DWORD>(number));
    case ValueKind::BinaryDword:
      return key.SetBinaryDword(def.name, static_cast<DWORD>(number));
    case ValueKind::Number:
      // Stored as decimal text, so port 8080 becomes "8080". The cast to int means a number above
      // 2147483647 would come out negative.
      return key.SetText(def.name, std::to_string(static_cast<int>(number)));
    case ValueKind::Text:
    case ValueKind::TextNonEmpty:
    case ValueKind::Path:
      // std::get throws if the row's field is not a string member, so a row of a text kind must
      // point at a string.
      return key.SetText(def.name, settings.*std::get<std::string Settings::*>(def.field));
  }
  // Each case above returns, so this is reached just for a kind the switch does not list.
  return ERROR_INVALID_PARAMETER;
}

}  // namespace shell
