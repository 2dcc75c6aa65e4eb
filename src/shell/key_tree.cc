// The table of scalar values, in the loader's order, and the lookup and writer over it.
#include "shell/key_tree.h"

#include <cmath>

#include "platform/win32/text_cp932.h"
#include "shell/registry_key.h"
#include "shell/value_reader.h"

namespace shell {
namespace {

using S = Settings;
constexpr ValueKind SWD = ValueKind::SwitchOwn;
constexpr ValueKind SW = ValueKind::Switch;
constexpr ValueKind DW = ValueKind::Dword;
constexpr ValueKind BIN = ValueKind::BinaryDword;
constexpr ValueKind NUM = ValueKind::Number;
constexpr ValueKind SZ = ValueKind::Text;
constexpr ValueKind SZNE = ValueKind::TextNonEmpty;
constexpr ValueKind PATH = ValueKind::Path;

constexpr Default On{1, nullptr, nullptr};
constexpr Default Off{0, nullptr, nullptr};
constexpr Default N(long long number) { return {number, nullptr, nullptr}; }
constexpr Default T(const char* text) { return {0, text, nullptr}; }
constexpr Default F(ComputedDefault computed) { return {0, nullptr, computed}; }

DefaultValue Number(long long n) { return {n, {}}; }
DefaultValue Text(std::string text) { return {0, std::move(text)}; }

// The Japanese listing texts are stored in code page 932 on every system, the code of the
// Japanese pages that show them.
DefaultValue IndexTitleJapanese(const Settings&, const LoadState&) {
  static const std::string text = cp932::Utf8ToCp932("%s のインデックスリスト");
  return Text(text);
}
DefaultValue IndexParentJapanese(const Settings&, const LoadState&) {
  static const std::string text = cp932::Utf8ToCp932("親ディレクトリ");
  return Text(text);
}

// The anonymous-FTP password of the proxy's ftp:// requests: an e-mail address of 20 characters.
constexpr const char* kAnonymousFtpPassword = "proxyuser@example.jp";

std::vector<ValueDef> MakeTable() {
  return {
      // Step 3: server basics.
      {3, "", "MAX_THREAD", DW, 0, N(50), &S::MAX_THREAD},
      {3, "HttpVersion", "Http", DW, 0, N(101), &S::HttpVersionHttp},
      {3, "HttpVersion", "Proxy", DW, 0, N(101), &S::HttpVersionProxy},
      {3, "Buffers", "OutBufSize", DW, 0, N(32768), &S::OutBufSize},
      {3, "Buffers", "OutBufferSize", DW, 0, N(8192), &S::OutBufferSize},
      {3, "Buffers", "OutRateBufSize", DW, 0, N(1), &S::OutRateBufSize},
      {3, "Buffers", "MaxRateSize", DW, 0, N(65536), &S::MaxRateSize},
      {3, "Buffers", "InBufSize", DW, 0, N(65536), &S::InBufSize},
      {3, "Connection", "KeepAliveTimeout", NUM, 0, N(15), &S::KeepAliveTimeout},

      // Step 4: ports. ServerPort's own value is read first by the loader: whether its key had to
      // be created decides the proxy port's default.
      {0, "ServerPort", nullptr, NUM, 0, N(80), &S::ServerPort},
      {4, "ServerPort", "Ssl", NUM, 0, N(443), &S::ServerPortSsl},
      {4, "ServerPort", "Proxy", NUM, 0,
       F([](const S& s, const LoadState& st) {
         return Number(st.ServerPortCreated ? 8080 : s.ServerPort);
       }),
       &S::ServerPortProxy},
      {4, "ServerPort", "ProxySsl", NUM, 0,
       F([](const S& s, const LoadState&) { return Number(s.ServerPortProxy); }), &S::ProxySsl},
      {4, "ServerPort", "ProxyFtp", NUM, 0,
       F([](const S& s, const LoadState&) { return Number(s.ServerPortProxy); }), &S::ProxyFtp},
      {4, "ProxyPort", nullptr, NUM, 0, N(8080), &S::ProxyPort},
      {4, "ProxyPort", "ssl", NUM, 0,
       F([](const S& s, const LoadState&) { return Number(s.ProxyPort); }), &S::ProxyPortSsl},
      {4, "ProxyPort", "ftp", NUM, 0,
       F([](const S& s, const LoadState&) { return Number(s.ProxyPort); }), &S::ProxyPortFtp},
      {4, "ConnectPort", "SSL", SZ, 1024, T("443, 563"), &S::ConnectPortSsl},

      // Step 5, read by the loader: the current folder becomes DocumentRoot when its key existed.
      {0, "DocumentRoot", nullptr, SZ, 256,
       F([](const S&, const LoadState& st) { return Text(st.CurrentDirectory); }),
       &S::DocumentRoot},

      // Step 6: virtual-host switches and count (the records are the loader's).
      {6, "VirtualHost", "UseVirtualHost", SW, 0, Off, &S::UseVirtualHost},
      {6, "", "HotKey", DW, 0, N(0x648), &S::HotKey},
      {6, "VirtualHost", "Count", DW, 0, N(1), &S::VirtualHostCount},

      // Step 7: the index texts, the marker file name, the default index names.
      {7, "Index", "IndexTitle_J", SZ, 8192, F(IndexTitleJapanese), &S::IndexTitle_J},
      {7, "Index", "IndexTitle_E", SZ, 8192, T("Index of %s"), &S::IndexTitle_E},
      {7, "Index", "IndexParent_J", SZ, 8192, F(IndexParentJapanese), &S::IndexParent_J},
      {7, "Index", "IndexParent_E", SZ, 8192, T("Parent Directory"), &S::IndexParent_E},
      {7, "Index", "BrowsableFilename", SZ, 256, T(".www_browsable"), &S::BrowsableFilename},
      {7, "Index", "Default", SZ, 256, T("index.html"), &S::IndexDefault},

      // Step 8: user directories.
      {8, "SubHome", nullptr, SWD, 0, On, &S::SubHome},
      {8, "UserName", nullptr, SZ, 128,
       F([](const S&, const LoadState& st) { return Text("/~" + st.LoginName); }),
       &S::UserName},
      {8, "PublicName", nullptr, SZ, 128,
       F([](const S& s, const LoadState&) {
         return Text(s.UserName.substr(s.UserName.size() < 2 ? s.UserName.size() : 2) +
                     "/public_html");
       }),
       &S::PublicName},

      // Step 9: the old script alias, read between the CGI alias switches and names.
      {9, "Script\\Alias", nullptr, SWD, 0, On, &S::ScriptAlias},
      {9, "Script\\Alias", "name", SZ, 256, T("/scripts"), &S::ScriptAliasName},

      // Step 10: the alias count.
      {0, "Alias", "Count", DW, 0, N(0), &S::AliasCount},

      // Step 11: the old program list's count (Sh is read before it).
      {0, "Prog", "Count", DW, 0,
       F([](const S& s, const LoadState&) { return Number(s.Sh.empty() ? 0 : 1); }),
       &S::ProgCount},

      // Step 12: user authorization.
      {12, "ACL", "SetPass", SW, 0, Off, &S::SetPass},
      {12, "ACL", "Password", SZ, 64, T(""), &S::ACLPassword},
      {0, "ACL\\HTPasswd", "Count", DW, 0, N(0), &S::HTPasswdCount},
      {0, "ACL\\Passwd", "Count", DW, 0, N(0), &S::PasswdCount},
      {0, "ACL\\Group", "Count", DW, 0, N(0), &S::GroupCount},

      // Step 13: error documents.
      {13, "Messages", "401File", PATH, 256, T("messages/401.html"), &S::Messages401File},
      {13, "Messages", "403File", PATH, 256, T("messages/403.html"), &S::Messages403File},
      {13, "Messages", "404File", PATH, 256, T("messages/404.html"), &S::Messages404File},
      {13, "Messages", "500File", PATH, 256, T("messages/500.html"), &S::Messages500File},
      {13, "Messages", "401", SW, 0, Off, &S::Messages401},
      {13, "Messages", "403", SW, 0, Off, &S::Messages403},
      {13, "Messages", "404", SW, 0, Off, &S::Messages404},
      {13, "Messages", "500", SW, 0, Off, &S::Messages500},

      // Step 14: log paths. "Common" is read first by the loader: whether the LogPath key
      // existed decides the proxy log's default.
      {0, "LogPath", "Common", PATH, 256, T("marlid.log"), &S::LogPathCommon},
      {14, "LogPath", "Errors", PATH, 256, T("errors.log"), &S::LogPathErrors},
      {14, "LogPath", "Gateway", PATH, 256, T("gateway.log"), &S::LogPathGateway},
      {14, "LogPath", "Referer", PATH, 256, T("referer.log"), &S::LogPathReferer},
      {14, "LogPath", "Ua", PATH, 256, T("ua.log"), &S::LogPathUa},
      {14, "LogPath", "Process", PATH, 256, T("process.log"), &S::LogPathProcess},
      {14, "LogPath", "ISAPI", PATH, 256, T("isapi.log"), &S::LogPathISAPI},
      {14, "LogPath", "Trace", PATH, 256, T("trace.log"), &S::LogPathTrace},
      {14, "LogPath", "RAS", PATH, 256, T("ras.log"), &S::LogPathRAS},
      {14, "LogPath", "Socks", PATH, 256, T("socks.log"), &S::LogPathSocks},
      {14, "LogPath", "LogFormat", DW, 0,
       F([](const S&, const LoadState& st) { return Number(st.RootExisted ? 1 : 0); }),
       &S::LogFormat},
      {14, "LogPath", "Proxy", PATH, 256,
       F([](const S& s, const LoadState& st) {
         return Text(st.LogPathExisted ? s.LogPathCommon : std::string("proxy.log"));
       }),
       &S::LogPathProxy},

      // Step 15: proxy headers, the anonymous-FTP login, servers and parent proxies.
      {15, "Proxy\\Env", "UserAgent", SW, 0, On, &S::UserAgent},
      {15, "Proxy\\Env", "Via", SW, 0, On, &S::Via},
      {15, "Proxy\\Env", "XForwardedFor", SW, 0, On, &S::XForwardedFor},
      {15, "Proxy\\Env", "Pseudonym", SZ, 256, T(""), &S::Pseudonym},
      {15, "Proxy\\Ftp", "Username", SZ, 256, T("anonymous"), &S::FtpUsername},
      {15, "Proxy\\Ftp", "Password", SZ, 256, T(kAnonymousFtpPassword), &S::FtpPassword},
      {15, "Servers", "ProxyIP", SZ, 256, T("127.0.0.1"), &S::ProxyIP},
      {15, "Servers", "ExtProxy", SZ, 256, T(""), &S::ExtProxy},
      {15, "Servers", "NoProxy", SZ, 8192, T("127.0.0.1"), &S::NoProxy},
      {15, "Servers", "ExtFtpProxy", SZ, 256,
       F([](const S& s, const LoadState&) { return Text(s.ExtProxy); }), &S::ExtFtpProxy},
      {15, "Servers", "ExtSslProxy", SZ, 256,
       F([](const S& s, const LoadState&) { return Text(s.ExtProxy); }), &S::ExtSslProxy},
      {15, "Servers", "SMTP", SZ, 8192, T(""), &S::ServersSMTP},
      {15, "Servers", "POP3", SZ, 8192, T(""), &S::ServersPOP3},
      {15, "Servers", "FTP", SZ, 8192, T(""), &S::ServersFTP},
      {15, "Servers", "TELNET", SZ, 8192, T(""), &S::ServersTELNET},

      // Step 17: the log viewer.
      {17, "LogViewer", nullptr, SZ, 256, T("xdg-open"), &S::LogViewer},

      // Step 18: the counts of the two MIME lists.
      {18, "MimeType", "Count", DW, 0, N(0), &S::MimeTypeCount},
      {18, "MimeTypes", "Count", DW, 0, N(0), &S::MimeTypesCount},

      // Step 19: Perl. No Perl ISAPI library is ever installed here, so the defaults of PerlIS
      // and PerlLibPath stay empty (which makes the non-empty rule that of a plain text).
      {19, "Perl", nullptr, SZ, 256,
       F([](const S&, const LoadState& st) { return Text(st.PerlProgram); }), &S::Perl},
      {19, "ISAPI", "PerlIS", SZNE, 256, T(""), &S::PerlIS},
      {19, "ISAPI", "PerlLibPath", SZNE, 256, T(""), &S::PerlLibPath},

      // Step 20: the service's desktop.
      {20, "SVC", "Desktop", SZ, 128,
       F([](const S&, const LoadState& st) { return Text(st.Desktop); }), &S::Desktop},

      // Step 21: cache.
      {21, "Cache", "CacheRoot", SZ, 256,
       F([](const S& s, const LoadState&) { return Text(s.DocumentRoot); }), &S::CacheRoot},
      {21, "Cache", "CacheSize", DW, 0, N(0), &S::CacheSize},
      {21, "Cache", "CacheGarbageCollectionTimer", DW, 0, N(5), &S::CacheGarbageCollectionTimer},
      {21, "Cache", "CacheLastModifiedFactor", DW, 0, N(20), &S::CacheLastModifiedFactor, false,
       0.01},
      {21, "Cache", "CacheDefaultExpiry", DW, 0, N(0), &S::CacheDefaultExpiry},
      {21, "Cache", "CacheMethod", DW, 0, N(0), &S::CacheMethod},
      {21, "Cache", "CacheMinSize", BIN, 0, N(204800), &S::CacheMinSize},
      {21, "Cache", "CacheMaxSize", BIN, 0, N(4194304), &S::CacheMaxSize},
      {21, "Cache", "CacheLogFile", SZ, 256,
       F([](const S& s, const LoadState&) { return Text(JoinPath(s.DocumentRoot, "cache.log")); }),
       &S::CacheLogFile},

      // Step 22: ISAPI.
      {22, "ISAPI", "Timeout", NUM, 0, N(20), &S::ISAPITimeout},
      {22, "ISAPI\\UseISAPI", nullptr, SWD, 0, On, &S::UseISAPI},
      {22, "ISAPI\\UsePerlIS", nullptr, SWD, 0, Off, &S::UsePerlIS},

      // Step 23: CGI and the default MIME type.
      {23, "CGI\\SingleCGI", nullptr, SWD, 0, Off, &S::SingleCGI},
      {23, "CGI\\WaitCGIFin", nullptr, SWD, 0, Off, &S::WaitCGIFin},
      {23, "CGI\\WaitSSIFin", nullptr, SWD, 0, Off, &S::WaitSSIFin},
      {23, "CGI", "NotExecExe", SW, 0, On, &S::NotExecExe},
      {23, "CGI", "CgiOn", SW, 0, On, &S::CgiOn},
      {23, "CGI", "NPHConnectionClose", SW, 0, On, &S::NPHConnectionClose},
      {23, "MimeDefType", "Default", SZ, 64,
       F([](const S& s, const LoadState&) {
         return Text(s.CgiOn ? "application/octet-stream" : "text/html");
       }),
       &S::MimeDefTypeDefault},
      {23, "CGI\\ParseShebang", nullptr, SWD, 0, Off, &S::ParseShebang},
      {23, "CGI\\CheckCgiExe", nullptr, SWD, 0, Off, &S::CheckCgiExe},

      // Step 24: the program associations' count (whether its key had to be created decides
      // the seeding).
      {0, "Progs", "Count", DW, 0,
       F([](const S& s, const LoadState&) { return Number(s.ProgCount + 4LL); }),
       &S::ProgsCount},

      // Step 25: content negotiation.
      {25, "ContentNegotiation", "Use", SW, 0, Off, &S::NegotiationUse},
      {25, "ContentNegotiation", "GZipEncoding", SW, 0, Off, &S::GZipEncoding},
      {25, "ContentNegotiation", "DefaultLanguage", SZ, 1024, T("ja"), &S::DefaultLanguage},
      {25, "ContentNegotiation", "DefaultType", SZ, 1024, T("text/html"), &S::DefaultType},
      {25, "ContentNegotiation", "DefaultEncoding", SZ, 1024, T("(identity)"),
       &S::DefaultEncoding, true},
      {25, "ContentNegotiation", "Count", DW, 0, N(1), &S::NegotiationPathCount},
      {0, "ContentNegotiation\\Lang", "Count", DW, 0, N(2), &S::LangCount},
      {0, "ContentNegotiation\\Type", "Count", DW, 0, N(4), &S::TypeCount},
      {0, "ContentNegotiation\\Encoding", "Count", DW, 0, N(2), &S::EncodingCount},

      // Step 26: log switches, the MIME switch, LogClear, GatewayLog, client names.
      {26, "Log", nullptr, SWD, 0, On, &S::Log},
      {26, "Log", "NotLog4xx", SW, 0, Off, &S::NotLog4xx},
      {26, "ProxyLog", nullptr, SWD, 0,
       F([](const S& s, const LoadState&) { return Number(s.Log.load()); }), &S::ProxyLog},
      {26, "ErrorLog", nullptr, SWD, 0, On, &S::ErrorLog},
      {26, "Log", "Error", SW, 0,
       F([](const S& s, const LoadState&) { return Number(s.ErrorLog.load()); }), &S::ErrorLog},
      {26, "Log", "Referer", SW, 0, Off, &S::LogReferer},
      {26, "Log", "Ua", SW, 0, Off, &S::LogUa},
      {26, "Log", "Process", SW, 0, Off, &S::LogProcess},
      {26, "Log", "ISAPI", SW, 0, Off, &S::LogISAPI},
      {26, "Log", "Trace", SW, 0, Off, &S::LogTrace},
      {26, "Log", "TraceHeaderOnly", SW, 0, Off, &S::TraceHeaderOnly},
      {26, "MimeTypes", nullptr, SWD, 0, On, &S::MimeTypes},
      {26, "Log", "LogClear", DW, 0, N(111), &S::LogClear},
      {26, "Proxy\\GatewayLog", nullptr, SWD, 0, On, &S::GatewayLog},
      {26, "RemoteHost", nullptr, SWD, 0, Off, &S::RemoteHost},
      {26, "NoRemoteHost", nullptr, SWD, 0, On, &S::NoRemoteHost},

      // Step 27: server-side includes.
      {27, "SSI", nullptr, SWD, 0, On, &S::SSI},
      {27, "SSI\\RootIndex", nullptr, SWD, 0, On, &S::SSIRootIndex},
      {27, "SSI\\Shtml", nullptr, SWD, 0, On, &S::SSIShtml},
      {27, "SSI\\Html", nullptr, SWD, 0, Off, &S::SSIHtml},

      // Step 28: the tray icon (its own value is the loader's).
      {28, "NotifyIcon", "Show", SW, 0, On, &S::NotifyIconShow},
      {28, "NotifyIcon\\Window", nullptr, SWD, 0, Off, &S::NotifyIconWindow},
      {28, "NotifyIcon\\Indicator", nullptr, SWD, 0, On, &S::NotifyIconIndicator},

      // Step 29: the language of the user interface.
      {29, "Language\\English", nullptr, SWD, 0,
       F([](const S&, const LoadState& st) { return Number(st.JapaneseSystem ? 0 : 1); }),
       &S::English},

      // Step 30: service.
      {30, "SVC\\Service", nullptr, SWD, 0, Off, &S::SVCService},
      {30, "SVC", "Username", SZ, 256, T("SYSTEM"), &S::SVCUsername},
      {30, "SVC", "CgiAccount", SW, 0, Off, &S::CgiAccount},

      // Step 31: what the proxy passes.
      {31, "Proxy\\PassHttp", nullptr, SWD, 0, On, &S::PassHttp},
      {31, "Proxy\\PassSecurity", nullptr, SWD, 0, Off, &S::PassSecurity},
      {31, "Proxy\\PassFtp", nullptr, SWD, 0, Off, &S::PassFtp},
      {31, "Proxy\\PassSmtp", nullptr, SWD, 0, Off, &S::PassSmtp},
      {31, "Proxy\\PassPop3", nullptr, SWD, 0, Off, &S::PassPop3},
      {31, "Proxy\\PassGwFtp", nullptr, SWD, 0, Off, &S::PassGwFtp},
      {31, "Proxy\\PassTelnet", nullptr, SWD, 0, Off, &S::PassTelnet},
      {31, "Proxy\\ExternalProxy", nullptr, SWD, 0, Off, &S::ExternalProxy},

      // Step 32: access control (the IP rules are the loader's).
      {32, "ACL", nullptr, SWD, 0, Off, &S::ACL},
      {32, "ACL", "IPACL", SW, 0,
       F([](const S& s, const LoadState&) { return Number(s.ACL.load()); }), &S::IPACL},
      {0, "ACL", "Count", DW, 0, N(1), &S::ACLCount},

      // Step 33: simultaneous downloads.
      {33, "ACL\\Simultaneous", "Control", SW, 0, Off, &S::SimultaneousControl},
      {33, "ACL\\Simultaneous", "File", SW, 0, On, &S::SimultaneousFile},
      {33, "ACL\\Simultaneous", "Max", DW, 0, N(3), &S::SimultaneousMax},
      {33, "ACL\\Simultaneous", "Extension", SZ, 8192, T("zip, lzh, pdf"),
       &S::SimultaneousExtension},
      {33, "ACL\\Simultaneous", "MinSize", DW, 0, N(0), &S::SimultaneousMinSize},

      // Step 34: the proxy's access rule.
      {34, "ProxyACL", nullptr, SWD, 0, On, &S::ProxyACL},
      {34, "ProxyACL\\1\\Path", nullptr, SZ, 1024, T("/"), &S::ProxyACLPath},
      {34, "ProxyACL\\1\\IP", nullptr, SZ, 1024, T("127.0.0.1, 192.168.*.*"), &S::ProxyACLAllow},
      {34, "ProxyACL\\2\\IP", nullptr, SZ, 1024, T(""), &S::ProxyACLDeny},

      // Step 35: dial-up networking.
      {35, "RAS", "UseRas", SW, 0, Off, &S::UseRas},
      {35, "RAS", "Redial", SW, 0, On, &S::Redial},
      {35, "RAS", "Log", SW, 0, Off, &S::RasLog},
      {35, "RAS", "RasName", SZ, 257, T(""), &S::RasName},
      {35, "RAS", "RedialInterval", DW, 0, N(30), &S::RedialInterval},
      {35, "RAS", "RedialCount", DW, 0, N(10), &S::RedialCount},

      // Step 36: index, messages, start-up, cache, server, DAV, ExtAlias and Cgi switches.
      {36, "Index", "Index", SW, 0, On, &S::Index},
      {36, "Index", "Browsable", SW, 0, On, &S::Browsable},
      {36, "Index", "ACLOnly", SW, 0, Off, &S::ACLOnly},
      {36, "Index", "Sort", SW, 0, On, &S::Sort},
      {36, "Index", "SortName", SW, 0, On, &S::SortName},
      {36, "Index", "SortTime", SW, 0, Off, &S::SortTime},
      {36, "Index", "Reverse", SW, 0, Off, &S::Reverse},
      {36, "Messages", "ShowServer", SW, 0, On, &S::ShowServer},
      {36, "Startup", "GetHostname", SW, 0, Off, &S::GetHostname},
      {36, "Cache", "Cache", SW, 0, Off, &S::Cache},
      {36, "Cache", "CacheOnly", SW, 0, Off, &S::CacheOnly},
      {36, "Cache", "CacheExpiryCheck", SW, 0, On, &S::CacheExpiryCheck},
      {36, "Cache", "CacheNoCache", SW, 0, On, &S::CacheNoCache},
      {36, "Cache", "CacheSizeLimitOn", SW, 0, Off, &S::CacheSizeLimitOn},
      {36, "Cache", "CacheLog", SW, 0, On, &S::CacheLog},
      {36, "ServerPort", "HTTPServer", SW, 0, On, &S::HTTPServer},
      {36, "ServerPort", "SslServer", SW, 0, Off, &S::SslServer},
      {36, "ServerPort", "ProxyServer", SW, 0, Off, &S::ProxyServer},
      {36, "DAV", "DAV", SW, 0, Off, &S::DAV},
      {36, "ExtAlias", "HTM", SW, 0, On, &S::ExtAliasHTM},
      {36, "Cgi", "ShowConfig", SW, 0, Off, &S::ShowConfig},
      {36, "Cgi", "SetNoCache", SW, 0, On, &S::SetNoCache},
      {36, "Cgi", "SetLastModified", SW, 0, On, &S::SetLastModified},
      {36, "Cgi", "UseHelper", SW, 0, Off, &S::UseHelper},

      // Step 37: SOCKS (whether the count's key had to be created decides the seeding).
      {0, "Socks", "Count", DW, 0, N(1), &S::SocksCount},
      {37, "Socks", "Server", SW, 0, Off, &S::SocksServer},
      {37, "Socks", "Port", NUM, 0, N(1080), &S::SocksPort},
      {37, "Socks", "Timeout", NUM, 0, N(300), &S::SocksTimeout},
      {37, "Socks", "V4", SW, 0, On, &S::SocksV4},
      {37, "Socks", "V5", SW, 0, On, &S::SocksV5},
      {37, "Socks", "Log", SW, 0, On, &S::SocksLog},
  };
}

long long FieldNumber(const Settings& s, const ValueDef& def) {
  return std::visit(
      [&](auto member) -> long long {
        using M = decltype(member);
        if constexpr (std::is_same_v<M, std::string Settings::*>) {
          return 0;
        } else if constexpr (std::is_same_v<M, double Settings::*>) {
          return std::llround((s.*member) / def.scale);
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

const std::vector<ValueDef>& ValueDefs() {
  static const std::vector<ValueDef> table = MakeTable();
  return table;
}

const ValueDef* FindValueDef(const FieldRef& field) {
  const ValueDef* found = nullptr;
  for (const ValueDef& def : ValueDefs()) {
    if (def.field == field) found = &def;
  }
  return found;
}

std::string ValueKeyPath(const std::string& profile, const ValueDef& def) {
  std::string path = ProfileKey(profile);
  if (def.key[0] != '\0') path += std::string("\\") + def.key;
  return path;
}

LONG StoreValue(const Settings& settings, const ValueDef& def) {
  RegKey key;
  LONG rc = key.Open(ValueKeyPath(settings.ProfileName, def), settings.KeyAccess);
  if (rc != ERROR_SUCCESS) return rc;
  long long number = FieldNumber(settings, def);
  switch (def.kind) {
    case ValueKind::SwitchOwn:
    case ValueKind::Switch:
      return key.SetText(def.name, number ? "On" : "Off");
    case ValueKind::Dword:
      return key.SetDword(def.name, static_cast<DWORD>(number));
    case ValueKind::BinaryDword:
      return key.SetBinaryDword(def.name, static_cast<DWORD>(number));
    case ValueKind::Number:
      return key.SetText(def.name, std::to_string(static_cast<int>(number)));
    case ValueKind::Text:
    case ValueKind::TextNonEmpty:
    case ValueKind::Path:
      return key.SetText(def.name, settings.*std::get<std::string Settings::*>(def.field));
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace shell
