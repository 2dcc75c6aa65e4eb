// The Proxy page: its setup, the reading of its controls, its question, its store and its
// registry writer.
#include "options/access/proxy_page.h"

#include <cstdio>

#include "options/format_text.h"
#include "options/registry_writers.h"
#include "platform/owl/combo_box.h"
#include "platform/owl/edit.h"
#include "server/http_window.h"
#include "shell/bounded_text.h"
#include "shell/local_text.h"
#include "shell/sdi_dec_frame.h"
#include "shell/settings.h"

namespace options_access {

using options::OpenPageKey;
using options::SetDecimal;
using options::SetOnOff;
namespace {

// Moves the proxy's settings between the settings object, the page's controls and the registry,
// with ProxyValues as the common form. SetupWindow shows a snapshot of the settings. ApplyChanges
// reads the controls into a second snapshot, lets ProxyQuestion compare the two and, once the user
// agrees, stops the server, stores, writes the registry and starts it again. The log path is
// shared state, read and written under the settings' ListLock. WriteRegistry also derives the
// version texts that the page displays, so it has to run after StoreValues and before the version
// is shown again.
const shell::LocalText kTurnedOn("Proxy Server will be turned ON...", "ﾌﾟﾛｷｼｻｰﾊﾞを ON にします...");
const shell::LocalText kTurnedOff("Proxy Server will be turned OFF...", "ﾌﾟﾛｷｼｻｰﾊﾞを OFF にします...");
const shell::LocalText kAddress("Proxy Server IP Address will be set to %s ...", "ﾌﾟﾛｷｼｻｰﾊﾞのIPｱﾄﾞﾚｽを %s にします...");
const shell::LocalText kPorts("Proxy Port %d, %d, %d, Pass %s%s%s set ", "ﾌﾟﾛｷｼﾎﾟｰﾄを %d, %d, %d, 通過を %s%s%s とします");
const shell::LocalText kHeaders("Proxy Headers %s%s%s set ", "ﾌﾟﾛｷｼのﾍｯﾀﾞを %s%s%s とします");
const shell::LocalText kExternal(
    "Use External Proxy Server %s, port %d, Security Proxy Server %s, port %d, FTP Proxy Server %s, port %d, "
    "with No-proxy: %s",
    "外部ﾌﾟﾛｷｼｻｰﾊﾞ %s ﾎﾟｰﾄ %d, ｾｷｭﾘﾃｨﾌﾟﾛｷｼｻｰﾊﾞ %s ﾎﾟｰﾄ %d, FTPﾌﾟﾛｷｼｻｰﾊﾞ %s ﾎﾟｰﾄ %d を使います (直接接続: %s)");
const shell::LocalText kNoExternal("Not use External Proxy", "外部ﾌﾟﾛｷｼを使いません");
const shell::LocalText kFtpLogin("FTP Username/Password changed to %s, %s", "FTPのﾕｰｻﾞ名/ﾊﾟｽﾜｰﾄﾞを %s, %s に変更します");
const shell::LocalText kConnectPorts("SSL Tunneling connect ports set to %s", "SSLﾄﾝﾈﾙの接続ﾎﾟｰﾄを %s とします");
const shell::LocalText kVersion("HTTP Version for Proxy will be changed to %d.%d",
                                "ﾌﾟﾛｷｼのHTTPﾊﾞｰｼﾞｮﾝを %d.%d に変更します");
const shell::LocalText kLogOptions("Proxy Log options will be changed", "ﾌﾟﾛｷｼのﾛｸﾞｵﾌﾟｼｮﾝを変更します");

// The texts most edits hold, and the two long lists.
constexpr int kTextBuffer = 256;
// Both buffer sizes include the terminating null, so GetDlgItemText delivers at most 255
// characters for an ordinary text and 8191 for a long list.
constexpr int kListBuffer = 8192;
// The loader reads the CONNECT port list into 1024 bytes: a longer list would be lost at the
// next start, so no more may be typed.
constexpr int kConnectPortsLimit = 1023;

// A switch that is off contributes nothing to the question: with http and ftp on and Security off,
// the three parts read "http/ftp/".
const char* Part(BYTE on, const char* text) { return on ? text : ""; }

// The fields the record and the settings share by name, from one to the other (a switch's
// atomic byte reads and stores through its conversions). The log path, read under the list
// lock, and the CONNECT ports, parsed when stored, are the callers'.
template <class From, class To>
void CopyProxyFields(const From& f, To& t) {
  // The same list serves loading and storing, so both directions cover the same fields. A new
  // field that belongs to the record and the settings must be added here too, or the page would
  // neither load nor store it.
  t.ProxyServer = f.ProxyServer;
  t.PassHttp = f.PassHttp;
  t.PassSecurity = f.PassSecurity;
  t.PassFtp = f.PassFtp;
  t.ExternalProxy = f.ExternalProxy;
  t.UserAgent = f.UserAgent;
  t.Via = f.Via;
  t.XForwardedFor = f.XForwardedFor;
  t.ProxyLog = f.ProxyLog;
  t.ServerPortProxy = f.ServerPortProxy;
  t.ProxySsl = f.ProxySsl;
  t.ProxyFtp = f.ProxyFtp;
  t.ProxyPort = f.ProxyPort;
  t.ProxyPortSsl = f.ProxyPortSsl;
  t.ProxyPortFtp = f.ProxyPortFtp;
  t.HttpVersionProxy = f.HttpVersionProxy;
  t.ProxyIP = f.ProxyIP;
  t.ExtProxy = f.ExtProxy;
  t.ExtSslProxy = f.ExtSslProxy;
  t.ExtFtpProxy = f.ExtFtpProxy;
  t.FtpUsername = f.FtpUsername;
  t.FtpPassword = f.FtpPassword;
  t.Pseudonym = f.Pseudonym;
  t.NoProxy = f.NoProxy;
}

}  // namespace

// Returns a copy, so the caller can compare or display the values without holding the lock.
ProxyValues ProxyValuesOf(const shell::Settings& s) {
  ProxyValues v;
  CopyProxyFields(s, v);
  {
    // StoreValues replaces this string under the exclusive lock; the shared lock keeps the copy
    // from meeting a half-written text. The inner block releases it as soon as the copy is made.
    std::shared_lock lock(s.ListLock);
    v.LogPathProxy = s.LogPathProxy;
  }
  v.ConnectPortSsl = s.ConnectPortSsl;
  return v;
}

// Each test returns at once, so the order of the tests decides which area is named when several
// differ. The areas left unnamed are stored all the same, because ApplyChanges stores the whole
// record. A new field needs a test here as well, since a difference that no test sees gives an
// empty question and Apply then stores nothing.
std::string ProxyQuestion(const ProxyValues& n, const ProxyValues& o, bool japanese) {
  if (n.ProxyServer != o.ProxyServer) return (n.ProxyServer ? kTurnedOn : kTurnedOff).In(japanese);
  if (n.ProxyIP != o.ProxyIP) return options::FormatText(kAddress.In(japanese), n.ProxyIP.c_str());
  if (n.ServerPortProxy != o.ServerPortProxy || n.ProxySsl != o.ProxySsl || n.ProxyFtp != o.ProxyFtp ||
      n.PassHttp != o.PassHttp || n.PassSecurity != o.PassSecurity || n.PassFtp != o.PassFtp) {
    return options::FormatText(kPorts.In(japanese), n.ServerPortProxy, n.ProxySsl, n.ProxyFtp, Part(n.PassHttp, "http/"),
                        Part(n.PassSecurity, "Security/"), Part(n.PassFtp, "ftp/"));
  }
  // A changed pseudonym leads to this question too, although the text lists just the three header
  // switches.
  if (n.UserAgent != o.UserAgent || n.Via != o.Via || n.XForwardedFor != o.XForwardedFor ||
      n.Pseudonym != o.Pseudonym) {
    return options::FormatText(kHeaders.In(japanese), Part(n.UserAgent, "User-Agent/"), Part(n.Via, "Via/"),
                        Part(n.XForwardedFor, "X-Forwarded-For"));
  }
  if (n.ExternalProxy != o.ExternalProxy || n.ExtProxy != o.ExtProxy || n.NoProxy != o.NoProxy ||
      n.ProxyPort != o.ProxyPort || n.ExtSslProxy != o.ExtSslProxy || n.ProxyPortSsl != o.ProxyPortSsl ||
      n.ExtFtpProxy != o.ExtFtpProxy || n.ProxyPortFtp != o.ProxyPortFtp) {
    // With the external proxy switched off, an edit to a parent server, a port or the direct hosts
    // also ends in this short text, since the long one would name servers that are not in use.
    if (!n.ExternalProxy) return kNoExternal.In(japanese);
    return options::FormatText(kExternal.In(japanese), n.ExtProxy.c_str(), n.ProxyPort, n.ExtSslProxy.c_str(),
                        n.ProxyPortSsl, n.ExtFtpProxy.c_str(), n.ProxyPortFtp, n.NoProxy.c_str());
  }
  if (n.FtpUsername != o.FtpUsername || n.FtpPassword != o.FtpPassword) {
    // The password is never shown: one '*' per character.
    return options::FormatText(kFtpLogin.In(japanese), n.FtpUsername.c_str(), std::string(n.FtpPassword.size(), '*').c_str());
  }
  if (n.ConnectPortSsl != o.ConnectPortSsl) return options::FormatText(kConnectPorts.In(japanese), n.ConnectPortSsl.c_str());
  if (n.HttpVersionProxy != o.HttpVersionProxy) {
    // The version is held as major * 100 + minor: 101 gives 101 / 100 = 1 and 101 % 100 = 1, shown
    // as 1.1. The casts match the DWORD results to the int that %d expects.
    return options::FormatText(kVersion.In(japanese), static_cast<int>(n.HttpVersionProxy / 100),
                        static_cast<int>(n.HttpVersionProxy % 100));
  }
  if (n.ProxyLog != o.ProxyLog || n.LogPathProxy != o.LogPathProxy) return kLogOptions.In(japanese);
  // ApplyChanges takes the empty text to mean that nothing differs and leaves the server running.
  return {};
}

// The handlers do no more than call SetChanged. Whether a value really differs is found out at
// Apply, so typing something and then restoring it raises no question.
DEFINE_RESPONSE_TABLE1(httpOptProxy, options::OptionPage)
  EV_BN_CLICKED(kProxyServerBox, EvChanged),
  EV_BN_CLICKED(kPassHttpBox, EvChanged),
  EV_BN_CLICKED(kPassSecurityBox, EvChanged),
  EV_BN_CLICKED(kPassFtpBox, EvChanged),
  EV_BN_CLICKED(kExternalBox, EvChanged),
  EV_BN_CLICKED(kUserAgentBox, EvChanged),
  EV_BN_CLICKED(kViaBox, EvChanged),
  EV_BN_CLICKED(kForwardedBox, EvChanged),
  EV_BN_CLICKED(kProxyLogBox, EvChanged),
  EV_CBN_SELCHANGE(kVersionCombo, EvChanged),
  EV_EN_CHANGE(kProxyIpEdit, EvChanged),
  EV_EN_CHANGE(kServerPortEdit, EvChanged),
  EV_EN_CHANGE(kProxySslEdit, EvChanged),
  EV_EN_CHANGE(kConnectPortsEdit, EvChanged),
  EV_EN_CHANGE(kProxyFtpEdit, EvChanged),
  EV_EN_CHANGE(kFtpUserEdit, EvChanged),
  EV_EN_CHANGE(kFtpPasswordEdit, EvChanged),
  EV_EN_CHANGE(kExtProxyEdit, EvChanged),
  EV_EN_CHANGE(kProxyPortEdit, EvChanged),
  EV_EN_CHANGE(kExtSslEdit, EvChanged),
  EV_EN_CHANGE(kSslPortEdit, EvChanged),
  EV_EN_CHANGE(kExtFtpEdit, EvChanged),
  EV_EN_CHANGE(kFtpPortEdit, EvChanged),
  EV_EN_CHANGE(kNoProxyEdit, EvChanged),
  EV_EN_CHANGE(kPseudonymEdit, EvChanged),
  EV_EN_CHANGE(kProxyLogEdit, EvChanged),
END_RESPONSE_TABLE;

// The combo object gets the page as its parent here; its list is filled later, in SetupWindow.
httpOptProxy::httpOptProxy(TPropertySheet* sheet, int resource)
    : OptionPage(sheet, resource), version_(new TComboBox(this, kVersionCombo)) {}

std::string httpOptProxy::ServerHostName() const { return Window().HostName; }

// Shows the host name when no pseudonym is stored. ReadControls undoes this substitution, so the
// two methods must change together. The temporary host name lasts until SetDlgItemText has
// returned.
void httpOptProxy::ShowPseudonym() {
  const std::string& pseudonym = settings().Pseudonym;
  SetDlgItemText(kPseudonymEdit, pseudonym.empty() ? ServerHostName().c_str() : pseudonym.c_str());
}

void httpOptProxy::SetupWindow() {
  OptionPage::SetupWindow();
  // One snapshot feeds the boxes, numbers and most of the texts below, so the list lock is not
  // held while the controls are filled.
  const ProxyValues v = ProxyValuesOf(settings());
  const struct {
    int id;
    BYTE on;
  } boxes[] = {{kProxyServerBox, v.ProxyServer}, {kPassHttpBox, v.PassHttp}, {kPassSecurityBox, v.PassSecurity},
               {kPassFtpBox, v.PassFtp},         {kExternalBox, v.ExternalProxy}, {kUserAgentBox, v.UserAgent},
               {kViaBox, v.Via},                 {kForwardedBox, v.XForwardedFor}, {kProxyLogBox, v.ProxyLog}};
  for (const auto& box : boxes) CheckDlgButton(box.id, box.on ? BST_CHECKED : BST_UNCHECKED);
  const struct {
    int id;
    int number;
  } numbers[] = {{kServerPortEdit, v.ServerPortProxy}, {kProxySslEdit, v.ProxySsl},   {kProxyFtpEdit, v.ProxyFtp},
                 {kProxyPortEdit, v.ProxyPort},        {kSslPortEdit, v.ProxyPortSsl}, {kFtpPortEdit, v.ProxyPortFtp}};
  for (const auto& number : numbers) SetDlgItemText(number.id, std::to_string(number.number).c_str());
  const struct {
    int id;
    // These are references into v, not copies, so v has to outlive the loop that shows them.
    const std::string& text;
  } texts[] = {{kProxyIpEdit, v.ProxyIP},         {kConnectPortsEdit, v.ConnectPortSsl},
               {kFtpUserEdit, v.FtpUsername},     {kFtpPasswordEdit, v.FtpPassword},
               {kExtProxyEdit, v.ExtProxy},       {kExtSslEdit, v.ExtSslProxy},
               {kExtFtpEdit, v.ExtFtpProxy},      {kNoProxyEdit, v.NoProxy},
               {kProxyLogEdit, v.LogPathProxy}};
  for (const auto& text : texts) SetDlgItemText(text.id, text.text.c_str());
  // The limit applies to what the user types and does not shorten a text already set. If the
  // control is no TEdit, the cast gives null and the limit is left out.
  if (auto* ports = dynamic_cast<TEdit*>(GetDlgItem(kConnectPortsEdit))) ports->LimitText(kConnectPortsLimit);
  // Clearing first keeps the two versions from being listed twice if the setup runs again.
  version_->ClearList();
  version_->AddString("1.1");
  version_->AddString("1.0");
  version_->SetText(settings().ProxyVersionShort.c_str());
  SetDlgItemText(kVersionShown, settings().ProxyVersionShort.c_str());
  ShowPseudonym();
}

// Delivers the controls in the same form as ProxyValuesOf delivers the settings, so the two
// records can be compared field by field.
ProxyValues httpOptProxy::ReadControls() const {
  auto text = [this](int id, int buffer) {
    std::string read(static_cast<std::size_t>(buffer), '\0');
    // The call returns the number of characters copied without the null. Cutting the buffer to it
    // matters, because leftover null characters would make the text differ from the stored one.
    read.resize(GetDlgItemText(id, read.data(), buffer));
    return read;
  };
  auto number = [&](int id) { return shell::DecimalNumber(text(id, kTextBuffer).c_str()); };
  auto box = [this](int id) -> BYTE { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
  ProxyValues v;
  v.ProxyServer = box(kProxyServerBox);
  v.PassHttp = box(kPassHttpBox);
  v.PassSecurity = box(kPassSecurityBox);
  v.PassFtp = box(kPassFtpBox);
  v.ExternalProxy = box(kExternalBox);
  v.UserAgent = box(kUserAgentBox);
  v.Via = box(kViaBox);
  v.XForwardedFor = box(kForwardedBox);
  v.ProxyLog = box(kProxyLogBox);
  v.ServerPortProxy = number(kServerPortEdit);
  v.ProxySsl = number(kProxySslEdit);
  v.ProxyFtp = number(kProxyFtpEdit);
  v.ProxyPort = number(kProxyPortEdit);
  v.ProxyPortSsl = number(kSslPortEdit);
  v.ProxyPortFtp = number(kFtpPortEdit);
  // The version's "major.minor"; a combo showing no version keeps the stored one.
  int major = 0, minor = 0;
  const std::string shown = version_->GetText();
  // Both numbers must be converted: "1.1" gives 1 * 100 + 1 = 101 and "1.0" gives 100, while a
  // lone "1" converts one number and falls back to the stored version.
  v.HttpVersionProxy = std::sscanf(shown.c_str(), "%d.%d", &major, &minor) == 2
                           ? static_cast<DWORD>(major * 100 + minor)
                           : settings().HttpVersionProxy;
  v.ProxyIP = text(kProxyIpEdit, kTextBuffer);
  v.ExtProxy = text(kExtProxyEdit, kTextBuffer);
  v.ExtSslProxy = text(kExtSslEdit, kTextBuffer);
  v.ExtFtpProxy = text(kExtFtpEdit, kTextBuffer);
  v.FtpUsername = text(kFtpUserEdit, kTextBuffer);
  v.FtpPassword = text(kFtpPasswordEdit, kTextBuffer);
  // The host name shown in place of an empty pseudonym stays an empty pseudonym.
  v.Pseudonym = text(kPseudonymEdit, kTextBuffer);
  // The comparison is exact. A user who types the host name deliberately gets the same result as
  // one who left it untouched: the pseudonym is stored empty.
  if (v.Pseudonym == ServerHostName()) v.Pseudonym.clear();
  v.LogPathProxy = text(kProxyLogEdit, kTextBuffer);
  v.NoProxy = text(kNoProxyEdit, kListBuffer);
  v.ConnectPortSsl = text(kConnectPortsEdit, kListBuffer);
  return v;
}

void httpOptProxy::ApplyChanges() {
  // The administrator check comes before the controls are read, so a refused user changes nothing.
  if (!Frame().CheckAdministrator()) return;
  // The controls are read once, so the values the question was built from are the very ones that
  // are stored.
  const ProxyValues shown = ReadControls();
  const std::string question = ProxyQuestion(shown, ProxyValuesOf(settings()), !English());
  // Both ways out lie before StopServer: with no difference, or with a refusal, the server is not
  // interrupted.
  if (question.empty() || !Ask(question)) return;
  StopServer();
  StoreValues(shown);
  // This reads the pseudonym from the settings, so it must follow StoreValues. An emptied box then
  // shows the host name again.
  ShowPseudonym();
  WriteRegistry();
  // WriteRegistry has just rebuilt ProxyVersionShort from the stored number; before that call the
  // old version would be shown here.
  SetDlgItemText(kVersionShown, settings().ProxyVersionShort.c_str());
  StartServer();
}

// Called by ApplyChanges while the server is stopped. It changes the settings in memory; the
// registry follows in WriteRegistry.
void httpOptProxy::StoreValues(const ProxyValues& v) {
  shell::Settings& s = settings();
  CopyProxyFields(v, s);
  {
    // Writing needs the exclusive lock, since readers of the path hold the shared one.
    std::unique_lock lock(s.ListLock);
    s.LogPathProxy = v.LogPathProxy;
  }
  // The old ports are released before the new text is parsed. CopyProxyFields leaves the port list
  // out, so these two calls are what brings it into the settings.
  shell::FreeConnectPorts(s);
  shell::ParseConnectPorts(s, v.ConnectPortSsl);
}

void httpOptProxy::WriteRegistry() {
  shell::Settings& s = settings();
  // The two version texts are derived from the number and must be rebuilt whenever it changes; 101
  // is the number behind 1.1.
  s.ProxyVersionText = shell::VersionText(s.HttpVersionProxy);
  s.ProxyVersionShort = shell::VersionShort(s.HttpVersionProxy);
  const REGSAM access = s.KeyAccess;
  shell::RegKey key;
  // One key object serves the whole method: each call closes the previous key before opening the
  // next. The result must be tested before key is used, and a path that fails skips its own values
  // while the later ones are still tried.
  auto open = [&](const char* path) {
    key.Close();
    return OpenPageKey(key, access, s.ProfileName, path) == ERROR_SUCCESS;
  };
  if (open("ServerPort")) {
    SetOnOff(key, "ProxyServer", s.ProxyServer);
    SetDecimal(key, "Proxy", s.ServerPortProxy);
    SetDecimal(key, "ProxySsl", s.ProxySsl);
    SetDecimal(key, "ProxyFtp", s.ProxyFtp);
  }
  if (open("HttpVersion")) key.SetDword("Proxy", s.HttpVersionProxy);
  // GatewayLog is no field of ProxyValues, so this page writes back the value the settings already
  // hold.
  const struct {
    const char* path;
    BYTE on;
  } switches[] = {{"Proxy\\PassHttp", s.PassHttp},
                  {"Proxy\\PassSecurity", s.PassSecurity},
                  {"Proxy\\PassFtp", s.PassFtp},
                  {"Proxy\\GatewayLog", s.GatewayLog},
                  {"Proxy\\ExternalProxy", s.ExternalProxy}};
  for (const auto& flag : switches) {
    if (open(flag.path)) SetOnOff(key, "", flag.on);
  }
  if (open("ConnectPort")) key.SetText("SSL", s.ConnectPortSsl);
  if (open("ProxyPort")) {
    SetDecimal(key, "", s.ProxyPort);
    SetDecimal(key, "ssl", s.ProxyPortSsl);
    SetDecimal(key, "ftp", s.ProxyPortFtp);
  }
  if (open("Servers")) {
    key.SetText("ProxyIP", s.ProxyIP);
    key.SetText("ExtProxy", s.ExtProxy);
    key.SetText("NoProxy", s.NoProxy);
    key.SetText("ExtSslProxy", s.ExtSslProxy);
    key.SetText("ExtFtpProxy", s.ExtFtpProxy);
  }
  if (open("Proxy\\Ftp")) {
    key.SetText("Username", s.FtpUsername);
    key.SetText("Password", s.FtpPassword);
  }
  if (open("Proxy\\Env")) {
    SetOnOff(key, "UserAgent", s.UserAgent);
    SetOnOff(key, "Via", s.Via);
    SetOnOff(key, "XForwardedFor", s.XForwardedFor);
    key.SetText("Pseudonym", s.Pseudonym);
  }
  if (open("LogPath")) {
    // The lock covers the write itself, because SetText reads the string directly from the
    // settings.
    std::shared_lock lock(s.ListLock);
    key.SetText("Proxy", s.LogPathProxy);
  }
  if (open("ProxyLog")) SetOnOff(key, "", s.ProxyLog);
}

}  // namespace options_access
