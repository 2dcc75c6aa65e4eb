// The settings record: one field per registry value of a profile (named after the value), the
// lists read from keys with a count (a count and parallel arrays), the registry access mask, and
// the run-time fields that live beside the settings. The main frame holds one; the loader
// (settings_loader.h) fills it.
//
// Sharing with server threads: switches are atomic bytes, so a page may flip one in place while
// connection threads read it. The lists and texts that the Aliases, File Types and Log pages
// replace while the server runs (aliases, CGI aliases, virtual hosts' lists, MIME types, program
// associations, log paths) are read under ListLock held shared, and replaced under it held
// exclusive; the numbers they replace in place are atomic. Everything else changes only while
// the server is stopped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"
#include "shell/ip_accs.h"
#include "shell/vhost.h"

namespace shell {

// A switch: 1 = On, 0 = Off.
using Switch = std::atomic<BYTE>;

// The layout version of this release (100 times the release number 1.42).
inline constexpr DWORD kSettingsVersion = 142;

// Gateway protocols, in the order of the gateway arrays.
enum GatewayProtocol { kSmtp = 0, kPop3 = 1, kFtp = 2, kTelnet = 3, kGatewayProtocols = 4 };

// The seven built-in MIME rows of MimeDefType; only their types can change.
inline constexpr int kMimeDefTypeRows = 7;

struct Settings {
  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  REGSAM KeyAccess = 0x20019;
  std::string ProfileName;
  mutable std::shared_mutex ListLock;

  // Server basics.
  DWORD SettingsVersion = kSettingsVersion;
  DWORD MAX_THREAD = 0;
  DWORD HotKey = 0;
  DWORD HttpVersionHttp = 0;
  DWORD HttpVersionProxy = 0;
  std::string HttpVersionText;   // "HTTP/1.1" (at most 15 characters)
  std::string HttpVersionShort;  // "1.1" (at most 7)
  std::string ProxyVersionText;
  std::string ProxyVersionShort;
  DWORD OutBufSize = 0;
  DWORD OutBufferSize = 0;
  DWORD OutRateBufSize = 0;
  DWORD MaxRateSize = 0;
  DWORD InBufSize = 0;
  int KeepAliveTimeout = 0;
  Switch GetHostname{0};
  Switch ShowServer{0};
  Switch DAV{0};

  // Ports and listening services.
  int ServerPort = 0;
  int ServerPortSsl = 0;
  int ServerPortProxy = 0;
  int ProxySsl = 0;
  int ProxyFtp = 0;
  Switch HTTPServer{0};
  Switch SslServer{0};
  Switch ProxyServer{0};
  int ProxyPort = 0;
  int ProxyPortSsl = 0;
  int ProxyPortFtp = 0;
  std::string ConnectPortSsl;  // ParseConnectPorts / FreeConnectPorts

  // Documents, index and user directories.
  std::string DocumentRoot;
  std::string DocumentRootEdit;  // the General page's text of DocumentRoot
  std::string DocumentRootCopy;
  std::string IndexDefault;
  std::string BrowsableFilename;
  std::string IndexTitle_J;
  std::string IndexTitle_E;
  std::string IndexParent_J;
  std::string IndexParent_E;
  Switch Index{0};
  Switch Browsable{0};
  Switch ACLOnly{0};
  Switch Sort{0};
  Switch SortName{0};
  Switch SortTime{0};
  Switch Reverse{0};
  Switch SubHome{0};
  std::string UserName;
  std::string PublicName;
  Switch ExtAliasHTM{0};

  // Virtual hosts. The records keep their addresses (accept threads point at them).
  Switch UseVirtualHost{0};
  BYTE VirtualHostSwitched = 0;  // the General page switched the mode: a fresh application follows
  DWORD VirtualHostCount = 0;
  std::vector<std::unique_ptr<VHost>> VirtualHosts;

  // CGI aliases, the old script alias and aliases. Alias names begin with ' ' or '#'; CGI alias
  // names are bare URL paths with separate switches.
  DWORD CGIAliasCount = 0;
  std::vector<std::string> CGIAliasNames;
  std::vector<std::string> CGIAliasDirs;
  std::vector<BYTE> CGIAliasEnabled;
  Switch ScriptAlias{0};
  std::string ScriptAliasName;
  std::string ScriptAliasDir;
  DWORD AliasCount = 0;
  std::vector<std::string> AliasNames;
  std::vector<std::string> AliasDirs;
  std::vector<BYTE> AliasEnabled;

  // Program associations: the oldest layout (Sh), the old list (Prog) and the current one
  // (Progs: extension list, program or "--self--", attribute bits 1 enabled, 2 also outside the
  // CGI folders, 4 PATH_TRANSLATED and PerlIS, 8 read "#!", 0x10 check executable).
  std::string Sh;
  DWORD ProgCount = 0;
  std::vector<std::string> ProgNames;
  std::vector<std::string> ProgPrograms;
  DWORD ProgsCount = 0;
  std::vector<std::string> ProgsNames;
  std::vector<std::string> ProgsPrograms;
  std::vector<DWORD> ProgsAttrs;

  // CGI, ISAPI, Perl and SSI.
  Switch CgiOn{0};
  Switch NotExecExe{0};
  Switch NPHConnectionClose{0};
  Switch SingleCGI{0};
  Switch WaitCGIFin{0};
  Switch WaitSSIFin{0};
  Switch ParseShebang{0};
  Switch CheckCgiExe{0};
  Switch ShowConfig{0};
  Switch SetNoCache{0};
  Switch SetLastModified{0};
  Switch UseHelper{0};  // handed to the application object after loading
  std::string Perl;
  std::string PerlIS;
  std::string PerlLibPath;
  BYTE PerlISActiveWare = 0;
  // The PerlIS libraries of the two Perl distributions and their library folders: no such
  // installation exists here, so they stay empty.
  std::string ActivePerlIS;
  std::string ActiveWarePerlIS;
  std::string ActivePerlLib;
  std::string ActiveWarePerlLib;
  int ISAPITimeout = 0;
  Switch UseISAPI{0};
  Switch UsePerlIS{0};
  Switch SSI{0};
  Switch SSIRootIndex{0};
  Switch SSIShtml{0};
  Switch SSIHtml{0};

  // MIME types.
  Switch MimeTypes{0};
  DWORD MimeTypeCount = 0;
  DWORD MimeTypesCount = 0;
  std::vector<std::string> MimeTypesExtensions;
  std::vector<std::string> MimeTypesTypes;
  std::array<std::string, kMimeDefTypeRows> MimeDefTypeExtensions;
  std::array<std::string, kMimeDefTypeRows> MimeDefTypeTypes;
  std::string MimeDefTypeDefault;

  // Content negotiation. Token names begin with '*' (the list's default) or ' '.
  Switch NegotiationUse{0};
  Switch GZipEncoding{0};
  std::string DefaultLanguage;
  std::string DefaultType;
  std::string DefaultEncoding;
  DWORD NegotiationPathCount = 0;
  std::vector<std::string> NegotiationPaths;
  std::vector<DWORD> NegotiationPathFlags;  // 1 use, 2 language, 4 type, 8 encoding, 0x10 RFC
  DWORD LangCount = 0;
  std::vector<std::string> LangNames;
  std::vector<std::string> LangExtensions;
  DWORD TypeCount = 0;
  std::vector<std::string> TypeNames;
  std::vector<std::string> TypeExtensions;
  DWORD EncodingCount = 0;
  std::vector<std::string> EncodingNames;
  std::vector<std::string> EncodingExtensions;

  // Error documents.
  std::string Messages401File;
  std::string Messages403File;
  std::string Messages404File;
  std::string Messages500File;
  Switch Messages401{0};
  Switch Messages403{0};
  Switch Messages404{0};
  Switch Messages500{0};

  // User interface and service.
  Switch NotifyIcon{0};
  Switch NotifyIconShow{0};
  Switch NotifyIconWindow{0};
  Switch NotifyIconIndicator{0};
  Switch English{0};
  std::string LogViewer;
  Switch SVCService{0};
  std::string SVCUsername;
  std::string Desktop;
  Switch CgiAccount{0};

  // Access control.
  Switch ACL{0};
  Switch IPACL{0};
  Switch SetPass{0};
  std::string ACLPassword;
  DWORD ACLCount = 0;
  std::vector<std::unique_ptr<IPAccs>> IPRules;
  DWORD HTPasswdCount = 0;
  std::vector<std::string> HTPasswdRows;
  DWORD PasswdCount = 0;
  std::vector<std::string> PasswdRows;
  DWORD GroupCount = 0;
  std::vector<std::string> GroupRows;
  Switch SimultaneousControl{0};
  Switch SimultaneousFile{0};
  DWORD SimultaneousMax = 0;
  std::string SimultaneousExtension;
  DWORD SimultaneousMinSize = 0;
  Switch ProxyACL{0};
  std::string ProxyACLPath;
  std::string ProxyACLAllow;
  std::string ProxyACLDeny;

  // Proxy and parent proxies.
  Switch PassHttp{0};
  Switch PassSecurity{0};
  Switch PassFtp{0};
  Switch ExternalProxy{0};
  Switch PassSmtp{0};
  Switch PassPop3{0};
  Switch PassGwFtp{0};
  Switch PassTelnet{0};
  Switch GatewayLog{0};
  Switch UserAgent{0};
  Switch Via{0};
  Switch XForwardedFor{0};
  std::string Pseudonym;
  std::string FtpUsername;
  std::string FtpPassword;
  std::string ProxyIP;
  std::string ExtProxy;
  std::string NoProxy;
  std::string ExtFtpProxy;
  std::string ExtSslProxy;
  std::string ServersSMTP;
  std::string ServersPOP3;
  std::string ServersFTP;
  std::string ServersTELNET;

  // Gateways, per protocol (GatewayProtocol) and row.
  std::array<DWORD, kGatewayProtocols> GatewayCount{};
  std::array<std::vector<int>, kGatewayProtocols> GatewayPort;
  std::array<std::vector<int>, kGatewayProtocols> GatewayPortGw;
  std::array<std::vector<std::string>, kGatewayProtocols> GatewayHost;
  std::array<std::vector<std::string>, kGatewayProtocols> GatewayDelimiters;
  std::array<std::vector<std::string>, kGatewayProtocols> GatewayUser;

  // SOCKS. SocksPasswords hold password hashes or "*".
  DWORD SocksCount = 0;
  Switch SocksServer{0};
  int SocksPort = 0;
  int SocksTimeout = 0;
  Switch SocksV4{0};
  Switch SocksV5{0};
  Switch SocksLog{0};
  std::vector<std::string> SocksUsers;
  std::vector<std::string> SocksPasswords;
  std::vector<std::string> SocksHosts;

  // Dial-up networking.
  Switch UseRas{0};
  Switch Redial{0};
  Switch RasLog{0};
  std::string RasName;
  DWORD RedialInterval = 0;
  DWORD RedialCount = 0;

  // Proxy cache.
  std::string CacheRoot;
  // The numbers the Cache page replaces while the server runs are atomic.
  std::atomic<DWORD> CacheSize{0};  // megabytes, 0 = no limit
  std::atomic<DWORD> CacheGarbageCollectionTimer{0};
  // The fraction (0.2); the store and the Cache page hold it as a whole percentage (20).
  std::atomic<double> CacheLastModifiedFactor{0};
  std::atomic<DWORD> CacheDefaultExpiry{0};
  DWORD CacheMethod = 0;
  std::atomic<DWORD> CacheMinSize{0};
  std::atomic<DWORD> CacheMaxSize{0};
  std::string CacheLogFile;
  Switch Cache{0};
  Switch CacheOnly{0};
  Switch CacheExpiryCheck{0};
  Switch CacheNoCache{0};
  Switch CacheSizeLimitOn{0};
  Switch CacheLog{0};

  // Logs.
  Switch Log{0};
  Switch NotLog4xx{0};
  Switch ProxyLog{0};
  Switch ErrorLog{0};
  Switch LogReferer{0};
  Switch LogUa{0};
  Switch LogProcess{0};
  Switch LogISAPI{0};
  Switch LogTrace{0};
  Switch TraceHeaderOnly{0};
  std::atomic<DWORD> LogClear{0};  // 110 every start, 111 never, 112 monthly, 113 daily
  Switch RemoteHost{0};
  Switch NoRemoteHost{0};
  std::atomic<DWORD> LogFormat{0};
  std::string LogPathCommon;
  std::string LogPathProxy;
  std::string LogPathErrors;
  std::string LogPathGateway;
  std::string LogPathReferer;
  std::string LogPathUa;
  std::string LogPathProcess;
  std::string LogPathISAPI;
  std::string LogPathTrace;
  std::string LogPathRAS;
  std::string LogPathSocks;

  // The stored values the loader read as something else than they say, one note each
  // (ValueReader::NoteReadingsIn); the server's start writes them to the error log.
  std::vector<std::string> ReadingNotes;

  // Run-time state beside the settings.
  char StatusLines[50][80] = {};
  int StatusLineCount = 0;
  std::atomic<int> ActiveConnections{0};
  SYSTEMTIME LogDate{};
  std::int32_t HttpSocket = -1;
  std::int32_t SslSocket = -1;
  std::int32_t ProxySocket = -1;
  std::int32_t ProxyFtpSocket = -1;
  std::int32_t ProxySslSocket = -1;
  int DialUpState = 0;
  BYTE TimerGuard = 0;
  std::atomic<BYTE> CacheCountRunning{0};
  std::atomic<BYTE> CacheJournalBusy{0};
  std::string CgiTempDir;
  // The account CGI programs run under (its name only: the account switch needs no password,
  // and none is kept).
  std::string CgiAccountName;
};

// "HTTP/%d.%d" and "%d.%d" of a version number major * 100 + minor, bounded to 16 and 8 bytes.
std::string VersionText(DWORD version);
std::string VersionShort(DWORD version);

// ConnectPortSsl keeps its own copy of the CONNECT port list; the Proxy page replaces it.
void ParseConnectPorts(Settings& settings, const std::string& text);
void FreeConnectPorts(Settings& settings);

// The seven built-in MIME rows: extension lists and default types.
extern const std::array<const char*, kMimeDefTypeRows> kMimeDefTypeExtensions;
extern const std::array<const char*, kMimeDefTypeRows> kMimeDefTypeDefaults;

}  // namespace shell
